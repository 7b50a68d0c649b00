// What every page of the game shares: the settings the game hands over, a keyboard
// driven list of items, and the functions the game calls on a page.

var Game = {
  levelHandle: 0,
  notice: "",
  settings: { fullscreen: false, shadow: true, ssao: true, sound: true, music: true,
              inverted_y: false, sensitivity: 5 },
  onData: null,
};

// Settings as the main-menu query carries them (JS_QuitLevel builds it the same way).
Game.readQuery = function () {
  var query = window.location.search.substring(1);
  if (!query) return false;
  query.split("&").forEach(function (pair) {
    var parts = pair.split("=");
    var name = decodeURIComponent(parts[0]);
    var value = decodeURIComponent(parts[1] || "");
    if (name === "sensitivity") Game.settings.sensitivity = parseInt(value, 10) || 0;
    else if (name in Game.settings) Game.settings[name] = value === "true";
  });
  return true;
};

Game.query = function () {
  var s = Game.settings;
  return "?fullscreen=" + s.fullscreen + "&shadow=" + s.shadow + "&ssao=" + s.ssao +
         "&sound=" + s.sound + "&music=" + s.music + "&inverted_y=" + s.inverted_y +
         "&sensitivity=" + s.sensitivity;
};

Game.hasFlag = function (name) {
  return new RegExp("[?&]" + name + "=true").test(window.location.search);
};

Game.call = function (method) {
  var args = Array.prototype.slice.call(arguments, 1);
  if (window.js_object && typeof js_object[method] === "function") js_object[method].apply(js_object, args);
};

// A vertical menu: Up and Down move, Enter activates; `keys` may add other keys. An
// item with `lamp` shows a lamp, lit while it returns true.
Game.menu = function (items, keys) {
  var list = document.getElementById("items");
  var selected = 0;
  function draw() {
    list.innerHTML = "";
    items.forEach(function (item, i) {
      var li = document.createElement("li");
      li.textContent = typeof item.label === "function" ? item.label() : item.label;
      if (item.lamp) {
        var lamp = document.createElement("span");
        lamp.className = item.lamp() ? "lamp on" : "lamp off";
        li.appendChild(lamp);
      }
      if (i === selected) li.className = "selected";
      list.appendChild(li);
    });
  }
  document.addEventListener("keydown", function (e) {
    if (e.key === "ArrowUp") selected = (selected + items.length - 1) % items.length;
    else if (e.key === "ArrowDown") selected = (selected + 1) % items.length;
    else if (e.key === "Enter") items[selected].run();
    else if (keys && keys[e.key]) keys[e.key]();
    else return;
    e.preventDefault();
    draw();
  });
  draw();
  return { redraw: draw };
};

// Called by the game: the level handle, a notice of the level script and the settings
// (full screen, shadow, SSAO, sound, music, then with a game pad inverted y and
// sensitivity).
function SetData(levelHandle, text, settings) {
  Game.levelHandle = levelHandle;
  Game.notice = text;
  var names = ["fullscreen", "shadow", "ssao", "sound", "music", "inverted_y", "sensitivity"];
  for (var i = 0; i < settings.length && i < names.length; ++i) Game.settings[names[i]] = settings[i];
  if (Game.onData) Game.onData();
}

// Called by the game whenever the settings in force change (F6, an applied settings
// page), in the order of SetData's.
function SetSettings(settings) {
  var names = ["fullscreen", "shadow", "ssao", "sound", "music", "inverted_y", "sensitivity"];
  for (var i = 0; i < settings.length && i < names.length; ++i) Game.settings[names[i]] = settings[i];
  if (Game.onSettings) Game.onSettings();
}

function SetNetworkData(text, code) {
  var notice = document.getElementById("notice");
  if (notice) notice.textContent = text + " (" + code + ")";
}

function PauseResumeMusic(pause) {
  Game.musicPaused = pause;
}
