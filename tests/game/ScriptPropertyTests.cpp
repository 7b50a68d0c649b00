/*
 * Tests the entity property that runs a Lua script, from its hooks and their arguments to its
 * custom data and its saved forms. The fixture builds the services by hand, drives the clock from
 * a counter and adds entities whose scripts start as they join the level. Messages posted and
 * dispatched through the postal service reach the scripts as hook calls. A recorder script keeps
 * those calls in a Lua table, which Calls turns into text to compare. Scripts start on joining, so
 * the level's frozen state and clock must be set before an entity is added.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetPackage.h"
#include "engine/asset/AssetService.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/GameRuntimeHooks.h"
#include "engine/world/Level.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/LevelService.h"
#include "engine/world/properties/AnimationProperty.h"
#include "game/InputMsg.h"
#include "game/ScriptProperty.h"
#include "platform/os/Time.h"
#include "tests/common/TestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/game/ScriptTestSupport.h"

using namespace Tamrin;
using testing::HasSubstr;

namespace {

// Writes down every hook call with its arguments, in order.
const char* const kRecorder = R"(
toplevel = (toplevel or 0) + 1
calls = {}
local function record(name)
  return function(...) calls[#calls + 1] = table.pack(name, ...) end
end
for _, name in ipairs({"OnEntityAdded", "OnEntityUpdate", "OnEntityRemoved", "OnInputDeviceDown",
                       "OnInputDeviceUp", "OnMouseMove", "OnLevelNotify", "OnTrigger",
                       "OnAnimationBegin", "OnAnimationEnd"}) do
  _G[name] = record(name)
end
)";

// The network service's slot: a host with its own player entity.
class HostSession : public Service, public MultiplayerGameState {
 public:
  // Takes the network service's slot, so it must be added to the manager before the hooks that ask
  // about the session run.
  HostSession() : Service(ServiceId::NetworkService, 0) {}
  bool IsMultiplayerActive() const override { return true; }
  bool IsHost() const override { return true; }
  void ClearLevelInProgress() override {}
};

// Kept outside Lua because the script's state is gone by the time the test looks. The starting
// values of -1 and null show when the removal hook never ran.
struct Removal {
  double total = -1, frame = -1;
  const void* entity = nullptr;
} g_removal;

// Works as a plain lua_CFunction, which can capture nothing, so the arguments go to the global
// g_removal.
int NoteRemoval(lua_State* L) {
  g_removal = {lua_tonumber(L, 1), lua_tonumber(L, 2), lua_touserdata(L, 3)};
  return 0;
}

class ScriptPropertyTest : public ScriptTest::ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // The factories and the script property kind are registered before any service, level or model
    // is made.
    RegisterSceneObjectFactory();
    RegisterAssetFactory();
    RegisterLevelComponentFactory();
    RegisterEntityModelPropertyFactory();
    RegisterScriptPropertyKind();
    manager = std::make_unique<ServiceManager>();
    manager->AddService(std::make_unique<GraphicsSceneService>());
    auto postalService = std::make_unique<PostalService>();
    // The manager takes over each service, so a plain pointer is kept before the move for the
    // tests to use.
    postal = postalService.get();
    manager->AddService(std::move(postalService));
    auto entities = std::make_unique<EntityService>();
    entityService = entities.get();
    manager->AddService(std::move(entities));
    auto assets = std::make_unique<AssetService>();
    AssetService* assetService = assets.get();
    manager->AddService(std::move(assets));
    assetService->GetManager()->CreatePackage("Models");
    // Delivers what the setup has posted, before a test sends messages of its own.
    postal->Dispatch();
    package = assetService->GetManager()->m_AssetPackageCont[0];
    // Time moves only when a test changes counter. The lambda holds this fixture, so TearDown has
    // to take it out again.
    Platform::SetPerformanceCounterSource([this] { return counter; });
    WriteScript("Recorder", kRecorder);
  }
  void TearDown() override {
    // The order matters. The level goes first because its scripts take their handlers off the
    // postal service as they end. Queued messages go next, since one may still carry a removed
    // entity, and only then the services they rely on.
    level.reset();
    postal->ReleaseQueued();
    manager.reset();
    Platform::SetPerformanceCounterSource({});
    ScriptFixture::TearDown();
  }
  void StartLevel(bool frozen) {
    level = std::make_unique<Level>(Guid{}, "test");
    level->CreateDefaultComponents();
    // Set before any entity is added, because a script decides on joining whether its hooks may
    // run.
    level->SetFrozen(frozen);
    // The first timer update sets the starting point, so a following Tick(1.5) gives a total of
    // exactly 1.5.
    level->UpdateTimer();
    entities_ = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
  }
  void Tick(double seconds) {
    // The counter runs in billionths of a second: Tick(0.25) adds 250000000.
    counter += int64_t(seconds * 1e9);
    level->UpdateTimer();
  }
  Entity* AddScripted(const std::string& entityName, const std::string& script) {
    // One model serves all the entities of a test. It is made on the first call, and its script
    // name is set again before each entity is added, which is how Door and Lever get different
    // scripts.
    if (!model) {
      auto* asset = AssetEntityModel::CreateNew("Scripted");
      model = static_cast<EntityModel*>(asset->GetEntityModel());
      model->SetProperty(new EntityModelTransformProperty);
      model->SetProperty(new EntityModelScriptProperty);
      package->AddAsset(asset);
    }
    std::string name = script;
    model->GetProperty(EntityModelProperty::Type::Script)->SetValueString(0, &name);
    return entities_->AddEntity(model, entityName);
  }
  static EntityModelScriptProperty* ScriptOf(Entity* e) {
    return static_cast<EntityModelScriptProperty*>(e->GetModel()->GetProperty(EntityModelProperty::Type::Script));
  }
  // Posting only queues the message; the dispatch that follows runs the handlers, so the hooks
  // have been called on return.
  void Deliver(const MessagePtr& message) {
    postal->Post(message);
    postal->Dispatch();
  }
  // Null once the script has stopped, which Calls checks for and Global does not.
  lua_State* StateOf(Entity* e) { return ScriptOf(e)->GetLuaManager().GetLuaState(); }

  // The recorded calls as "Hook(arg, ...)", entities by the names given.
  std::vector<std::string> Calls(Entity* e, const std::map<const void*, std::string>& names) {
    std::vector<std::string> out;
    lua_State* L = StateOf(e);
    // A script without a state has no calls to show.
    if (!L) return out;
    lua_getglobal(L, "calls");
    const int count = int(lua_rawlen(L, -1));
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(L, -1, i);
      // table.pack stores the argument count in "n". It is used instead of the table's length,
      // which is unreliable when an argument is nil.
      lua_getfield(L, -1, "n");
      const int n = int(lua_tointeger(L, -1));
      lua_pop(L, 1);
      // Slot 1 holds the hook's name and the arguments start at slot 2. A packed OnMouseMove has n
      // = 3 and becomes "OnMouseMove({10,20}, door)".
      lua_rawgeti(L, -1, 1);
      std::string text = std::string(lua_tostring(L, -1)) + "(";
      lua_pop(L, 1);
      for (int j = 2; j <= n; ++j) {
        lua_rawgeti(L, -1, j);
        std::string arg;
        switch (lua_type(L, -1)) {
          case LUA_TNUMBER: {
            char buffer[32];
            // %g drops trailing zeros, so 1.50 reads "1.5" and 65 reads "65" in the expected text.
            std::snprintf(buffer, sizeof buffer, "%g", lua_tonumber(L, -1));
            arg = buffer;
            break;
          }
          case LUA_TBOOLEAN: arg = lua_toboolean(L, -1) ? "true" : "false"; break;
          case LUA_TSTRING: arg = std::string("'") + lua_tostring(L, -1) + "'"; break;
          case LUA_TLIGHTUSERDATA: {
            // Entities reach Lua as bare addresses; one that is missing from names shows as "?".
            auto it = names.find(lua_touserdata(L, -1));
            arg = it == names.end() ? "?" : it->second;
            break;
          }
          case LUA_TTABLE: {
            arg = "{";
            for (int k = 1; k <= int(lua_rawlen(L, -1)); ++k) {
              lua_rawgeti(L, -1, k);
              if (k > 1) arg += ",";
              // Elements are cut to whole numbers, so a fraction in a position would not show in
              // the text.
              arg += std::to_string(int(lua_tonumber(L, -1)));
              lua_pop(L, 1);
            }
            arg += "}";
            break;
          }
          default: arg = lua_typename(L, lua_type(L, -1));
        }
        lua_pop(L, 1);
        if (j > 2) text += ", ";
        text += arg;
      }
      out.push_back(text + ")");
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
  }
  // The level saved and loaded again as a level of the level service (added here);
  // the named entity of the loaded level, or null.
  Entity* LoadedCopyOf(const std::string& entityName) {
    // Adds a level service on each call, so a test should call it once. That service holds the
    // loaded level, while the fixture's own level stays alive beside it.
    auto levels = std::make_unique<LevelService>();
    LevelService* levelService = levels.get();
    manager->AddService(std::move(levels));
    if (!level->Save("saved.lvl")) return nullptr;
    Level* loaded = levelService->CreateLevel(NewGuid(), "saved.lvl", false);
    auto* entities =
        loaded ? dynamic_cast<EntityManager*>(loaded->GetComponent(LevelComponent::Type::EntityManager)) : nullptr;
    return entities ? entities->FindEntityByName(entityName) : nullptr;
  }
  // Strings and numbers come back as text and anything else as "nil", so a script stores a flag
  // through tostring. The entity's script must still have a state.
  std::string Global(Entity* e, const char* name) {
    lua_State* L = StateOf(e);
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "nil";
    lua_pop(L, 1);
    return value;
  }

  int64_t counter = 1;
  std::unique_ptr<ServiceManager> manager;
  PostalService* postal = nullptr;
  EntityService* entityService = nullptr;
  AssetPackage* package = nullptr;
  EntityModel* model = nullptr;
  std::unique_ptr<Level> level;
  // Belongs to level and is stale once that is reset.
  EntityManager* entities_ = nullptr;
};

TEST_F(ScriptPropertyTest, EachHookIsCalledWithItsArguments) {
  manager->AddService(std::make_unique<HostSession>());
  StartLevel(false);
  // The script starts after this tick, so its first hook sees a total and a frame time of 1.5
  // each. The next tick of 0.25 makes them 1.75 and 0.25.
  Tick(1.5);
  Entity* me = AddScripted("Door", "Recorder");
  Entity* other = AddScripted("Lever", "");
  ASSERT_NE(me, nullptr);
  ASSERT_TRUE(ScriptOf(me)->IsRunning());
  const std::map<const void*, std::string> names = {{me, "door"}, {other, "lever"}};

  Tick(0.25);
  // The test calls Update itself, so exactly one OnEntityUpdate is recorded.
  ScriptOf(me)->Update();
  Deliver(SimpleMsg1<std::string>::Create(MessageType::LevelNotify, "PlayerIsDead"));
  Deliver(InputMsg::Create(MessageType::InputDeviceDown, InputDevice::Key, 65, Vec2I(0, 0)));
  Deliver(InputMsg::Create(MessageType::InputDeviceUp, InputDevice::Mouse, 2, Vec2I(3, 4)));
  Deliver(InputMsg::Create(MessageType::MouseMove, InputDevice::Mouse, 0, Vec2I(10, 20)));
  // The door is the second entity of the pair, and the hook gets the other one, the lever, as its
  // first argument.
  Deliver(SimpleMsg3<Guid, Guid, Vec3F>::Create(MessageType::TriggerNotify, other->GetGuid(), me->GetGuid(),
                                                Vec3F(0, 0, 0)));
  // Neither entity is the door's, or one of them is not in the level: no call.
  Deliver(SimpleMsg3<Guid, Guid, Vec3F>::Create(MessageType::TriggerNotify, other->GetGuid(), other->GetGuid(),
                                                Vec3F(0, 0, 0)));
  Deliver(SimpleMsg3<Guid, Guid, Vec3F>::Create(MessageType::TriggerNotify, Guid{}, me->GetGuid(), Vec3F(0, 0, 0)));
  // An animation notice reaches every script, whichever entity it is for.
  Deliver(AnimationMsg::Create(other->GetGuid(), "Open"));
  auto begun = AnimationMsg::Create(other->GetGuid(), "Close");
  // A new animation message counts as ended, which is why the "Open" notice above arrives as
  // OnAnimationEnd; clearing the flag makes this one a beginning.
  begun->ended = false;
  Deliver(begun);

  EXPECT_EQ(Calls(me, names), (std::vector<std::string>{
                                  "OnEntityAdded(1.5, 1.5, door)",
                                  "OnEntityUpdate(1.75, 0.25, door)",
                                  "OnLevelNotify('PlayerIsDead', door)",
                                  "OnInputDeviceDown(1, 65, {0,0}, door, true, true)",
                                  "OnInputDeviceUp(2, 2, door, true, true)",
                                  "OnMouseMove({10,20}, door)",
                                  "OnTrigger(lever, {0,0,0}, 1.75, door, door)",
                                  "OnAnimationEnd('Open')",
                                  "OnAnimationBegin('Close')",
                              }));
  // The file's top level ran once, however many hooks were called after it.
  EXPECT_EQ(Global(me, "toplevel"), "1");

  // Removal calls its hook last, then the state and the handlers are gone.
  lua_State* L = StateOf(me);
  lua_register(L, "note", &NoteRemoval);
  // Replaces the recording hook, since the table of calls would be lost with the state.
  ScriptTest::RunLua(L, "OnEntityRemoved = function(t, dt, e) note(t, dt, e) end");
  g_removal = {};
  Tick(0.5);
  // This only marks the entity; the service update below removes it and calls the hook. By then
  // the total is 1.75 + 0.5 = 2.25.
  me->SetPendingDeletion();
  entityService->OnUpdate();
  EXPECT_FLOAT_EQ(g_removal.total, 2.25f);
  EXPECT_FLOAT_EQ(g_removal.frame, 0.5f);
  EXPECT_EQ(g_removal.entity, me);
  // The removed entity rides whole in its message; its script has stopped.
  ASSERT_NE(me->GetModel(), nullptr);
  EXPECT_FALSE(ScriptOf(me)->IsRunning());
  EXPECT_EQ(ScriptOf(me)->GetLuaManager().GetLuaState(), nullptr);
  // The checks on me come before this dispatch, which uses up the message that carries the entity.
  postal->Dispatch();
  EXPECT_EQ(postal->HandlerCount(MessageType::LevelNotify), 1u) << "the lever's only";
}

// A level loaded from its file starts its entities' scripts while it loads: their
// entity, and its level, already answer the libraries.
TEST_F(ScriptPropertyTest, TheScriptOfALoadedLevelsEntityReachesItAtOnce) {
  WriteScript("Greeter",
              "function OnEntityAdded(t, dt, e)\n"
              "  greeted = lcEntity.get_name(e)\n"
              "  paused = tostring(lcLevel.is_paused(lcEntity.get_level(e)))\n"
              "end\n");
  StartLevel(false);
  AddScripted("Door", "Greeter");
  // Both levels hold a Door, and the checks read the loaded one, whose script started during the
  // load.
  Entity* door = LoadedCopyOf("Door");
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(Global(door, "greeted"), "Door");
  EXPECT_EQ(Global(door, "paused"), "false");
  EXPECT_THAT(LogLines("[WARNING]"), testing::IsEmpty());
}

// While the level loads, its entity manager is not yet the level's: a script that
// looks for an entity loaded before its own finds it in the manager that is loading.
TEST_F(ScriptPropertyTest, AScriptFindsTheEntitiesLoadedBeforeItsOwnWhileTheLevelLoads) {
  WriteScript("Quiet", "");
  WriteScript("Seeker",
              "function OnEntityAdded(t, dt, e)\n"
              "  local found, door = lcLevel.find_entity('Door', lcEntity.get_level(e))\n"
              "  seen = found and lcEntity.get_name(door) or 'nothing'\n"
              "end\n");
  StartLevel(false);
  // Door is added first, so it is also loaded first and is there when the Seeker's script looks
  // for it.
  AddScripted("Door", "Quiet");
  AddScripted("Seeker", "Seeker");
  Entity* seeker = LoadedCopyOf("Seeker");
  ASSERT_NE(seeker, nullptr);
  EXPECT_EQ(Global(seeker, "seen"), "Door");
  EXPECT_THAT(LogLines("[ERROR]"), testing::Not(testing::Contains(testing::HasSubstr("pEntityManager"))));
}

// A hook the script leaves out is reported once, by its own name; no other report
// repeats it, nor what the script's top level returned.
TEST_F(ScriptPropertyTest, AHookTheScriptLeavesOutIsReportedOnceByItself) {
  WriteScript("Bare", "function OnEntityAdded() end\nreturn 'ready'\n");
  StartLevel(false);
  Entity* me = AddScripted("Bare", "Bare");
  // Three rounds call each missing hook three times, yet one report per hook is expected, in the
  // order of the first calls.
  for (int i = 0; i < 3; ++i) {
    ScriptOf(me)->Update();
    Deliver(InputMsg::Create(MessageType::InputDeviceDown, InputDevice::Key, 65, Vec2I(0, 0)));
    Deliver(InputMsg::Create(MessageType::MouseMove, InputDevice::Mouse, 0, Vec2I(1, 2)));
  }
  std::vector<std::string> reports = LogLines();
  // Keeps only the lines that begin with "[LUA]", so other log output does not disturb the
  // comparison.
  std::erase_if(reports, [](const std::string& line) { return line.rfind("[LUA]", 0) != 0; });
  EXPECT_EQ(reports, (std::vector<std::string>{
                            "[LUA] Function:OnEntityUpdate Msg : attempt to call a nil value",
                            "[LUA] Function:OnInputDeviceDown Msg : attempt to call a nil value",
                            "[LUA] Function:OnMouseMove Msg : attempt to call a nil value",
                        }));
}

TEST_F(ScriptPropertyTest, InAFrozenLevelOnlyTheTopLevelRuns) {
  StartLevel(true);
  Entity* me = AddScripted("Door", "Recorder");
  ScriptOf(me)->Update();
  Deliver(SimpleMsg1<std::string>::Create(MessageType::LevelNotify, "PlayerIsDead"));
  Deliver(InputMsg::Create(MessageType::InputDeviceDown, InputDevice::Key, 65, Vec2I(0, 0)));
  Deliver(AnimationMsg::Create(me->GetGuid(), "Open"));
  EXPECT_EQ(Global(me, "toplevel"), "1");
  EXPECT_TRUE(Calls(me, {}).empty());
  // The script still registers its handlers in a frozen level; it is the hook calls that are held
  // back.
  EXPECT_EQ(postal->HandlerCount(MessageType::AnimationNotify), 1u);
  // Leaving the level ends the state without a hook.
  level.reset();
  EXPECT_EQ(postal->HandlerCount(MessageType::AnimationNotify), 0u);
}

TEST_F(ScriptPropertyTest, ANameThatLeavesTheScriptFolderRunsNothing) {
  // Scripts one folder up and one folder down, which a plain name cannot reach.
  TestSupport::WriteFile(m_root / "Data" / "Escape.lua", "escaped = true\n");
  std::filesystem::create_directories(m_root / "Data" / "Script" / "sub");
  TestSupport::WriteFile(m_root / "Data" / "Script" / "sub" / "Escape.lua", "escaped = true\n");
  StartLevel(false);
  // Both kinds of slash are tried, upwards and downwards, along with a bare "..".
  for (const char* name : {"../Escape", "..\\Escape", "sub/Escape", "sub\\Escape", ".."}) {
    Entity* e = AddScripted("Sneaky", name);
    EXPECT_EQ(Global(e, "escaped"), "nil") << name;
    EXPECT_THAT(LogLines(), testing::Contains(std::string("[LUAManager::RunFile] Refused script name [") + name + "]"));
  }
}

TEST_F(ScriptPropertyTest, CustomDataParsesAsTheEditorWritesIt) {
  struct Case {
    const char* text;
    EntityModelScriptProperty::CustomDataPairs pairs;
  };
  // A key runs up to the first "=" and its value up to the next ";". So "x;a=1" has the key "x;a",
  // and "name=Gate=North" keeps the second "=" in the value. Text without "=" gives no pairs.
  const Case cases[] = {
      {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1;b=2;", {{"a", "1"}, {"b", "2"}}},
      {"no pairs here", {}},
      {"x;a=1", {{"x;a", "1"}}},
      {"speed=2.5;name=Gate=North;", {{"speed", "2.5"}, {"name", "Gate=North"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EntityModelScriptProperty p;
    const std::string text = c.text;
    EXPECT_FALSE(p.SetValueString(1, &text));
    EXPECT_EQ(p.GetCustomDataPairs(), c.pairs) << c.text;
    // The text is kept just as it was given, with or without a final ";", even when no pairs come
    // out of it.
    EXPECT_EQ(p.GetCustomDataText(), c.text);
  }
}

TEST_F(ScriptPropertyTest, CustomDataTextAndPairsStayEqualAcrossSetSaveAndLoad) {
  EntityModelScriptProperty p;
  const std::string name = "Gate", text = "a=1;b=2";
  p.SetValueString(0, &name);
  p.SetValueString(1, &text);
  p.SetCustomData("a", "5");     // keeps its place
  p.SetCustomData("open", "1");  // joins at the end
  // Changing a pair writes the text anew from the pairs, each closed by ";", so the last one gains
  // a ";" that the given text lacked.
  EXPECT_EQ(p.GetCustomDataText(), "a=5;b=2;open=1;");
  std::string value;
  ASSERT_TRUE(p.GetCustomData("b", value));
  EXPECT_EQ(value, "2");
  EXPECT_FALSE(p.GetCustomData("c", value));

  RenderTest::ByteStream stream({}, Level::kFileVersion);
  ASSERT_TRUE(p.Save(stream));
  EntityModelScriptProperty loaded;
  // Loading reads back from the same stream that Save has just filled.
  ASSERT_TRUE(loaded.Load(stream));
  EXPECT_EQ(loaded.GetScriptName(), "Gate");
  EXPECT_EQ(loaded.GetCustomDataText(), p.GetCustomDataText());
  EXPECT_EQ(loaded.GetCustomDataPairs(), p.GetCustomDataPairs());

  // Records older than version 19 hold the name alone.
  RenderTest::ByteStream old({}, 18);
  ASSERT_TRUE(p.Save(old));
  old.SetVersion(18);
  EntityModelScriptProperty fromOld;
  ASSERT_TRUE(fromOld.Load(old));
  EXPECT_EQ(fromOld.GetScriptName(), "Gate");
  // The name survives, but the custom data has no place in such a record and comes back empty.
  EXPECT_EQ(fromOld.GetCustomDataText(), "");

  // Clone hands over a new object, which the unique_ptr deletes.
  std::unique_ptr<EntityModelProperty> copy(p.Clone(nullptr, nullptr));
  auto* c = static_cast<EntityModelScriptProperty*>(copy.get());
  EXPECT_EQ(c->GetCustomDataPairs(), p.GetCustomDataPairs());
  EXPECT_EQ(c->GetLuaManager().GetLuaState(), nullptr) << "a copy gets no state";
}

TEST_F(ScriptPropertyTest, TheKindRoundTripsThroughTheLevelFile) {
  StartLevel(false);
  Entity* me = AddScripted("Door", "Recorder");
  // Set on the entity's own property after it joined, so the file must carry the entity's data and
  // not just the model's.
  ScriptOf(me)->SetCustomData("key", "red");
  ScriptOf(me)->overrideMask = 3;
  ASSERT_TRUE(level->Save("door.lvl"));
  Level loaded(Guid{}, "loaded");
  ASSERT_TRUE(loaded.Load("door.lvl"));
  auto* entities = dynamic_cast<EntityManager*>(loaded.GetComponent(LevelComponent::Type::EntityManager));
  // The count is asserted first because entity 0 is read next.
  ASSERT_EQ(entities->GetEntityCount(), 1u);
  EntityModelScriptProperty* back = ScriptOf(entities->GetEntity(0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetScriptName(), "Recorder");
  EXPECT_EQ(back->GetCustomDataText(), "key=red;");
}

TEST_F(ScriptPropertyTest, TheKindRoundTripsThroughThePackageFile) {
  auto* asset = AssetEntityModel::CreateNew("Gate");
  auto* script = new EntityModelScriptProperty;
  const std::string name = "GateScript", data = "open=0;key=red;";
  script->SetValueString(0, &name);
  script->SetValueString(1, &data);
  static_cast<EntityModel*>(asset->GetEntityModel())->SetProperty(script);
  package->AddAsset(asset);
  ASSERT_TRUE(package->Save("gate.apg"));
  AssetPackage loaded(1);
  ASSERT_TRUE(loaded.Load("gate.apg"));
  bool stale = false;
  // The asset's location from the saved package is the key that finds its copy in the loaded one.
  auto* back = dynamic_cast<AssetEntityModel*>(loaded.FindAsset(asset->GetLocation(), stale));
  ASSERT_NE(back, nullptr);
  auto* p = static_cast<EntityModelScriptProperty*>(
      static_cast<EntityModel*>(back->GetEntityModel())->GetProperty(EntityModelProperty::Type::Script));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetScriptName(), "GateScript");
  EXPECT_EQ(p->GetCustomDataText(), "open=0;key=red;");
  // The pairs must come back as well as the text, in the order they were written.
  EXPECT_EQ(p->GetCustomDataPairs(), (EntityModelScriptProperty::CustomDataPairs{{"open", "0"}, {"key", "red"}}));
}

}  // namespace
