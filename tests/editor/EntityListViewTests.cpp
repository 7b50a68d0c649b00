/*
 * Drives the entity list control with posted messages, item states and key, label and mouse
 * events, then checks its rows, its selection and the messages it sends. SetUp puts the control in
 * the host window and makes one model asset, from which the tests make their entities. Messages
 * wait until they are dispatched, so a test makes a change, dispatches, and only then reads the
 * rows, the selection or a spy. The list itself asks for selection and deletion by message, and
 * its rows change when the answering message arrives.
 */
#include <wx/app.h>
#include <wx/sizer.h>

#include "editor/views/EntityListView.h"
#include "tests/editor/PaneTestSupport.h"

namespace EditorTest {
namespace {

class EntityListViewTest : public PaneFixture {
 protected:
  void SetUp() override {
    PaneFixture::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so this check keeps the
    // list from being built on a host that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    list = new EntityListView(host);
    // Subscribing comes before the tests add entities, because the rows are expected to follow
    // from the messages.
    list->SubscribeMessages();
    list->CreateColumns();
    host->SetSizer(new wxBoxSizer(wxVERTICAL));
    host->GetSizer()->Add(list, 1, wxEXPAND);
    host->Layout();
    rock = AddModel("Rock");
  }

  // Reads the text back from the control itself: column 0 holds the entity's name and column 1 the
  // name of its model asset.
  std::vector<std::string> Rows(int column = 0) {
    std::vector<std::string> rows;
    for (long i = 0; i < list->GetItemCount(); ++i) rows.push_back(list->GetItemText(i, column).utf8_string());
    return rows;
  }
  std::vector<long> Selected() {
    std::vector<long> rows;
    for (long i = 0; i < list->GetItemCount(); ++i)
      if (list->GetItemState(i, wxLIST_STATE_SELECTED)) rows.push_back(i);
    return rows;
  }
  // The level GUID is a parameter so that a test can name a level other than the current one.
  void Send(int32_t type, Entity* entity, const Guid& levelGuid) {
    post->Post(EntityMsg::Create(type, entity->GetGuid(), levelGuid));
    Dispatch();
  }
  void Send(int32_t type, Entity* entity) { Send(type, entity, level->GetGuid()); }

  EntityListView* list = nullptr;
  AssetEntityModel* rock = nullptr;
};

TEST_F(EntityListViewTest, RowsFollowAddedAndRemovedEntitiesOfTheCurrentLevel) {
  Entity* a = AddEntity(rock, "rock_a");
  Entity* b = AddEntity(rock, "rock_b");
  Dispatch();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"rock_a", "rock_b"}));
  EXPECT_EQ(Rows(1), (std::vector<std::string>{"Rock", "Rock"}));
  EXPECT_EQ(list->GetRowGuids(), (std::vector<Guid>{a->GetGuid(), b->GetGuid()}));

  // The entity GUID is the right one, so only a check of the level can keep this row.
  Send(MessageType::EntityRemoved, a, NewGuid());  // another level
  EXPECT_EQ(list->GetItemCount(), 2);
  Send(MessageType::EntityRemoved, a);
  EXPECT_EQ(Rows(), std::vector<std::string>{"rock_b"});
  EXPECT_EQ(list->GetRowGuids(), std::vector<Guid>{b->GetGuid()});

  post->Post(LevelRemovedMsg::Create(MessageType::LevelRemoved, nullptr));
  Dispatch();
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_TRUE(list->GetRowGuids().empty());
}

TEST_F(EntityListViewTest, AnEntityWhoseModelAssetIsGoneGetsNoRow) {
  Entity* orphan = AddEntity(rock, "orphan");
  // The location is emptied before the first Dispatch, so the model asset can no longer be found
  // when the list hears of the entity.
  orphan->GetModel()->parentLocation = AssetLocation::MakeEmpty(AssetType::EntityModel);
  Dispatch();
  EXPECT_EQ(list->GetItemCount(), 0);
  // Removing an entity that never got a row must change nothing.
  Send(MessageType::EntityRemoved, orphan);
  EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(EntityListViewTest, SelectingARowRequestsAndTheAnswerIsNotEchoed) {
  Entity* a = AddEntity(rock, "rock_a");
  Entity* b = AddEntity(rock, "rock_b");
  Dispatch();
  PostOfficeSpy spy({MessageType::SelectEntityRequest, MessageType::DeselectEntityRequest,
                     MessageType::EntitySelected, MessageType::EntityDeselected});
  list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Dispatch();  // the request; the entity manager answers with 8
  // The second pass delivers the answer. If the list took the row change this causes for a user's
  // click, another request would show up in the spy.
  Dispatch();
  EXPECT_EQ(spy.Types(), (std::vector<int32_t>{MessageType::SelectEntityRequest, MessageType::EntitySelected}));
  EXPECT_EQ(spy.Of<EntityMsg>(MessageType::SelectEntityRequest)[0]->entityGuid, b->GetGuid());
  EXPECT_EQ(Selected(), std::vector<long>{1});

  // A selection made elsewhere shows here without a new request.
  spy.Clear();
  Send(MessageType::EntitySelected, a);
  Send(MessageType::EntityDeselected, b);
  // Send has already dispatched both messages; this extra pass would carry any request the list
  // had posted in reply.
  Dispatch();
  EXPECT_EQ(Selected(), std::vector<long>{0});
  EXPECT_EQ(spy.Types(), (std::vector<int32_t>{MessageType::EntitySelected, MessageType::EntityDeselected}));

  Send(MessageType::EntityDeselected, a, NewGuid());
  EXPECT_EQ(Selected(), std::vector<long>{0});
}

TEST_F(EntityListViewTest, DeleteRequestsEverySelectedRowInOrderAndRowsGoWithTheEntities) {
  std::vector<Entity*> entities;
  for (const char* name : {"a", "b", "c", "d"}) entities.push_back(AddEntity(rock, name));
  Dispatch();
  // The rows are selected in the order 3, 0, 2, while the requests are expected in row order 0, 2,
  // 3.
  for (long row : {3L, 0L, 2L}) Send(MessageType::EntitySelected, entities[size_t(row)]);
  ASSERT_EQ(Selected(), (std::vector<long>{0, 2, 3}));
  PostOfficeSpy spy({MessageType::DeleteEntityRequest, MessageType::EntityRemoved});
  // A letter key must request nothing; otherwise the list of requests below would be longer than
  // three.
  SendKey(*list, 'A');
  SendKey(*list, WXK_DELETE);
  Dispatch();
  std::vector<Guid> requested;
  for (const EntityMsg* msg : spy.Of<EntityMsg>(MessageType::DeleteEntityRequest))
    requested.push_back(msg->entityGuid);
  EXPECT_EQ(requested, (std::vector<Guid>{entities[0]->GetGuid(), entities[2]->GetGuid(), entities[3]->GetGuid()}));
  EXPECT_EQ(list->GetItemCount(), 4);  // until the entity manager deletes them
  // Rows shift as others go: once "a" is removed, "c" moves from row 2 to row 1, so the list has
  // to find its rows by GUID.
  for (size_t i : {0u, 2u, 3u}) Send(MessageType::EntityRemoved, entities[i]);
  EXPECT_EQ(Rows(), std::vector<std::string>{"b"});
}

TEST_F(EntityListViewTest, RenamingARowRenamesTheEntityEvenToATakenName) {
  Entity* a = AddEntity(rock, "rock_a");
  AddEntity(rock, "rock_b");
  Dispatch();
  PostOfficeSpy spy({MessageType::EntityAdded, MessageType::EntityRemoved});
  // Neither event may rename anything: the first has its last flag set, and the second names row 7
  // of a list with two rows.
  SendListEvent(*list, wxEVT_LIST_END_LABEL_EDIT, 0, "other", true);
  SendListEvent(*list, wxEVT_LIST_END_LABEL_EDIT, 7, "other");
  EXPECT_EQ(a->GetName(), "rock_a");
  SendListEvent(*list, wxEVT_LIST_END_LABEL_EDIT, 0, "rock_b");
  EXPECT_EQ(a->GetName(), "rock_b");
  SendListEvent(*list, wxEVT_LIST_END_LABEL_EDIT, 0, wxString::FromUTF8("Fels \xC3\xA4"));
  EXPECT_EQ(a->GetName(), "Fels \xC3\xA4");
  Dispatch();
  // A rename must not be carried out as a removal followed by an addition.
  EXPECT_TRUE(spy.Types().empty());
}

TEST_F(EntityListViewTest, AClickOnARowSelectsItThroughTheEntityManager) {
  Entity* a = AddEntity(rock, "rock_a");
  AddEntity(rock, "rock_b");
  Dispatch();
  PostOfficeSpy spy({MessageType::SelectEntityRequest, MessageType::EntitySelected});
  wxRect rect;
  ASSERT_TRUE(list->GetItemRect(0, rect));
  MouseClickAt(*list, rect.GetPosition() + wxPoint(20, rect.height / 2));
  // The click's request and its answer arrive in separate steps, so the condition dispatches on
  // every turn until the spy has seen both.
  ASSERT_TRUE(PumpEventsUntil([&] {
    post->Dispatch();
    return spy.Types().size() >= 2;
  }));
  EXPECT_EQ(spy.Types(), (std::vector<int32_t>{MessageType::SelectEntityRequest, MessageType::EntitySelected}));
  EXPECT_EQ(spy.Of<EntityMsg>(MessageType::EntitySelected)[0]->entityGuid, a->GetGuid());
  EXPECT_EQ(Selected(), std::vector<long>{0});
}

}  // namespace
}  // namespace EditorTest
