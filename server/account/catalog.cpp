/*
 * Holds the built-in themes, widget styles and gallery looks as constant tables and turns them
 * into fresh JSON on request, so a caller may alter what it gets without touching them. A look
 * names its theme by id, and lookSettings translates it into the setting keys that defaultSettings
 * also fills, so one can be laid over the other. Two predicates sort setting keys by who may set
 * and who may read them. Equal strings alone tie these parts together; the compiler checks none of
 * them.
 */
#include "server/account/catalog.h"

#include <array>
#include <set>

namespace sorabel::server {
namespace {

struct Theme {
  const char* id;
  const char* name;
  const char* cat;
};

// themeList keeps this order, so a row's place here is its place in the list. The 50 has to follow
// the rows: extra rows fail to compile, while missing ones leave trailing entries with null
// pointers for themeList to read.
constexpr std::array<Theme, 50> kThemes = {{
    {"neon", "Neon", "keren"},
    {"minimal", "Minimal", "keren"},
    {"kaca", "Kaca", "keren"},
    {"cyber", "Cyber", "keren"},
    {"emas", "Sultan Emas", "keren"},
    {"galaksi", "Galaksi", "keren"},
    {"api", "Api", "keren"},
    {"es", "Es", "keren"},
    {"komik", "Komik", "keren"},
    {"kertas", "Kertas", "keren"},
    {"matrix", "Matrix", "keren"},
    {"vapor", "Retro Window", "keren"},
    {"mewah", "Marmer Mewah", "keren"},
    {"ramadhan", "Ramadhan", "keren"},
    {"merdeka", "Merah Putih", "keren"},
    {"musik", "Musik", "keren"},
    {"horor", "Horor", "horor"},
    {"hantu", "Hantu", "horor"},
    {"darah", "Darah", "horor"},
    {"malam", "Malam Jumat", "horor"},
    {"vhs", "Rekaman VHS", "horor"},
    {"ksatria", "Hero Ksatria", "game"},
    {"ninja", "Hero Ninja", "game"},
    {"penyihir", "Hero Penyihir", "game"},
    {"robot", "Hero Robot", "game"},
    {"battle", "Battle Royale", "game"},
    {"moba", "MOBA Arena", "game"},
    {"shooter", "Shooter", "game"},
    {"bola", "Sepak Bola", "game"},
    {"balap", "Balap", "game"},
    {"retro", "Retro 8-bit", "game"},
    {"blok", "Blok Piksel", "game"},
    {"rpg", "RPG Dialog", "game"},
    {"arcade", "Arcade", "game"},
    {"esports", "Esports", "game"},
    {"fantasi", "Fantasi", "game"},
    {"rgb", "RGB Gamer", "game"},
    {"kartu", "Kartu Holo", "game"},
    {"hp", "Level Up XP", "game"},
    {"kawaii", "Kawaii Kucing", "imut"},
    {"sakura", "Sakura", "imut"},
    {"boba", "Boba", "imut"},
    {"awan", "Awan Pelangi", "imut"},
    {"permen", "Permen", "imut"},
    {"jeli", "Jeli", "imut"},
    {"kue", "Kue Stroberi", "imut"},
    {"panda", "Panda", "imut"},
    {"bintang", "Bintang", "imut"},
    {"laut", "Laut", "imut"},
    {"kustom", "Kustom", "kustom"},
}};

// Style ids are a separate set from theme ids, though many coincide: "batik" exists only here and
// "boba" only among the themes.
struct Style {
  const char* id;
  const char* c1;
  const char* c2;
  const char* name;
};

// defaultSettings starts all five widgets on "neon", so that id has to stay in this table.
constexpr std::array<Style, 20> kStyles = {{
    {"neon", "#1a1a2e", "#ff6a00", "Neon"},       {"gelap", "#1c1e26", "#8a90a8", "Gelap"},
    {"terang", "#f1f3f9", "#ff6a00", "Terang"},   {"emas", "#3b2a0c", "#ffc940", "Emas"},
    {"cyber", "#0b2238", "#00e5ff", "Cyber"},     {"kaca", "#6a3a7a", "#ffffff", "Kaca"},
    {"sakura", "#ffd6e8", "#ff5fa2", "Sakura"},   {"horor", "#2a0505", "#ff2020", "Horor"},
    {"retro", "#2e2a5c", "#ffcc00", "Retro"},     {"rgb", "#15151f", "#ff00cc", "RGB"},
    {"esports", "#1f1f1f", "#e10600", "Esports"}, {"galaksi", "#3b1a7a", "#c084fc", "Galaksi"},
    {"api", "#3d0c00", "#ff5a00", "Api"},         {"es", "#b3e3ff", "#1479c4", "Es"},
    {"kawaii", "#ffe4f2", "#ff5fae", "Kawaii"},   {"matrix", "#001a05", "#00ff66", "Matrix"},
    {"synth", "#3a0050", "#ff3ea5", "Synthwave"}, {"batik", "#6b3a12", "#e0a74a", "Batik"},
    {"hutan", "#1f5e2b", "#8be36a", "Hutan"},     {"laut", "#0a5c9e", "#3fd0ff", "Laut"},
}};

// A built-in gallery entry: a whole look of the alert's text and motion over one theme, so
// taking it replaces the previous look instead of mixing with it. Files are never part of it.
struct Look {
  // The entry's picture is found by this id, so renaming one means renaming its image too.
  const char* id;
  const char* name;
  // Has to be an id from kThemes; lookSettings copies it unchecked.
  const char* theme;
  const char* cat;
  const char* title;
  const char* accent;
  const char* font;       // "" keeps the theme's own font
  const char* textColor;  // "" keeps the theme's own text colour
  const char* align;      // left, center, right
  // The scales become JSON doubles even where a row says 1, while defaultSettings stores the
  // integer 1 under the same keys, so a reader has to accept both number kinds.
  double titleScale;
  double amountScale;
  double msgScale;
  double letterSpacing;
  bool textShadow;
  const char* anim;  // "" for none
  double animSpeed;
  const char* imgPos;    // kiri, kanan, atas, sembunyi
  const char* position;  // atas, tengah, bawah
};

// Fields are filled by position, so swapping two neighbours of one type still compiles. In the
// first row 1.1, 1.25, 1, 1 are titleScale, amountScale, msgScale and letterSpacing. Each row's
// category equals that of its theme in kThemes.
constexpr std::array<Look, 16> kLooks = {{
    {"neon-malam", "Neon Malam", "neon", "keren", "{nama} nyawer!", "#ff2bd6", "Orbitron", "",
     "left", 1.1, 1.25, 1, 1, true, "denyut", 1, "kiri", "atas"},
    {"sultan-emas", "Sultan Emas", "emas", "keren", "Sultan {nama} datang!", "#ffc940", "Cinzel",
     "#fff4d6", "center", 1.2, 1.4, 1, 1.5, true, "melayang", 0.8, "atas", "tengah"},
    {"kaca-bersih", "Kaca Bersih", "kaca", "keren", "{nama} mampir bawa sawer", "#60a5fa",
     "Poppins", "", "center", 1, 1.1, 1, 0, true, "napas", 1, "kiri", "atas"},
    {"cyber-kota", "Kota Cyber", "cyber", "keren", "// {nama} terhubung", "#00e5ff", "Orbitron",
     "#d8fbff", "left", 0.95, 1.3, 0.95, 2, true, "getar", 0.6, "kanan", "bawah"},
    {"komik-pow", "Komik POW!", "komik", "keren", "POW! {nama} nyawer!", "#e63946", "Bangers", "",
     "center", 1.35, 1.5, 1.05, 1, false, "lompat", 1.2, "atas", "tengah"},
    {"galaksi-jauh", "Galaksi Jauh", "galaksi", "keren", "Bintang baru: {nama}", "#c084fc", "", "",
     "left", 1.05, 1.2, 1, 0.5, true, "putar", 0.4, "kiri", "atas"},
    {"malam-jumat", "Malam Jumat", "malam", "horor", "{nama} memanggil...", "#ff2020", "Creepster",
     "#f1e7e7", "center", 1.15, 1.2, 1, 1.5, true, "getar", 0.5, "atas", "tengah"},
    {"rekaman-vhs", "VHS Terlarang", "vhs", "horor", "REC ● {nama}", "#ff3b3b", "VT323", "#e8ffe8",
     "left", 1.2, 1.3, 1.1, 2, false, "", 1, "sembunyi", "bawah"},
    {"darah-segar", "Darah Segar", "darah", "horor", "{nama} meneteskan sawer", "#ff1a1a",
     "Creepster", "", "left", 1.1, 1.35, 1, 1, true, "denyut", 0.7, "kiri", "atas"},
    {"hero-ninja", "Hero Ninja", "ninja", "game", "{nama} menyerang!", "#22c55e", "Bebas Neue", "",
     "left", 1.3, 1.3, 1, 2, true, "masuk", 1, "kiri", "atas"},
    {"retro-arcade", "Retro Arcade", "retro", "game", "{nama} +1 UP", "#ffcc00", "Press Start 2P",
     "", "left", 1, 1.1, 0.9, 0, false, "lompat", 1, "kiri", "atas"},
    {"esports-final", "Grand Final", "esports", "game", "{nama} MVP!", "#e10600", "Bebas Neue",
     "#ffffff", "right", 1.4, 1.4, 1, 3, true, "goyang", 0.8, "kanan", "bawah"},
    {"rpg-dialog", "Dialog RPG", "rpg", "game", "{nama} bergabung ke party", "#ffffff", "VT323", "",
     "left", 1.15, 1.2, 1.15, 1, false, "melayang", 0.6, "kiri", "bawah"},
    {"kucing-imut", "Kucing Imut", "kawaii", "imut", "{nama} kasih sawer~", "#ff5fae", "Fredoka",
     "", "center", 1.1, 1.2, 1, 0.5, false, "lompat", 0.9, "atas", "atas"},
    {"sakura-lembut", "Sakura Lembut", "sakura", "imut", "Terima kasih, {nama}!", "#ff5fa2",
     "Pacifico", "", "center", 1.15, 1.1, 1.1, 0, false, "melayang", 0.7, "kiri", "tengah"},
    {"boba-manis", "Boba Manis", "boba", "imut", "{nama} traktir boba!", "#6b3f1f", "Caveat",
     "#3b2414", "left", 1.3, 1.1, 1.15, 0.5, false, "goyang", 0.8, "kanan", "atas"},
}};

// Some keys differ from the field names: font becomes fontOverride, textColor becomes textOverride
// and anim becomes imgAnim, while the settings called "font" and "textColor" are left alone. Each
// key written here also occurs in defaultSettings and passes isOverlayKey; a new one belongs in
// both places, or new accounts lack it and the overlay may not see it.
boost::json::object lookSettings(const Look& l) {
  // Empty strings are written, not skipped. A look without a font, such as "galaksi-jauh", thereby
  // replaces a fontOverride set by an earlier look. No row carries fontScale, so it is put back to
  // 1 for every look.
  return {
      {"theme", l.theme},
      {"title", l.title},
      {"accent", l.accent},
      {"fontOverride", l.font},
      {"textOverride", l.textColor},
      {"textAlign", l.align},
      {"titleScale", l.titleScale},
      {"amountScale", l.amountScale},
      {"msgScale", l.msgScale},
      {"letterSpacing", l.letterSpacing},
      {"textShadow", l.textShadow},
      {"imgAnim", l.anim},
      {"imgAnimSpeed", l.animSpeed},
      {"imgPos", l.imgPos},
      {"position", l.position},
      {"fontScale", 1},
  };
}

}  // namespace

boost::json::array themeList() {
  boost::json::array out;
  // Each inner pair starts with a string, which is how Boost.JSON knows to build an object and not
  // an array of arrays.
  for (const Theme& t : kThemes)
    out.push_back({{"id", t.id}, {"nm", t.name}, {"cat", t.cat}});
  return out;
}

boost::json::array widgetStyles() {
  boost::json::array out;
  for (const Style& s : kStyles) {
    out.push_back({{"id", s.id}, {"c1", s.c1}, {"c2", s.c2}, {"nm", s.name}});
  }
  return out;
}

boost::json::array builtinTemplates() {
  boost::json::array out;
  for (const Look& l : kLooks) {
    // The theme appears twice, beside the settings and inside them. Both come from l.theme, so
    // they cannot disagree.
    out.push_back({{"id", l.id},
                   {"name", l.name},
                   {"theme", l.theme},
                   {"cat", l.cat},
                   {"settings", lookSettings(l)}});
  }
  return out;
}

// Builds the whole record first and then changes the few texts that depend on the language. `now`
// is stored as both topSince and goalStart, so the two start out equal.
boost::json::object defaultSettings(std::int64_t now, bool english) {
  // theme and the keys ending in Style hold ids from kThemes and kStyles. textOverride and
  // fontOverride begin empty although textColor and font hold values. The three file keys are the
  // names settingsKeyOf returns.
  boost::json::object settings{
      // Alert
      {"position", "atas"},
      {"duration", 8},
      {"minAmount", 0},
      {"badWords", ""},
      {"title", "{nama} nyawer!"},
      // No accent of the account's own: every theme plays in its own colours, as its picture
      // shows, until the streamer picks one.
      {"accent", ""},
      {"fontScale", 1},
      {"bigAmount", 100000},
      // Sound and speech
      {"sound", true},
      {"volume", 0.8},
      {"ttsMode", "windows"},
      {"ttsTemplate", "{nama} nyawer {jumlah} rupiah. {pesan}"},
      {"ttsVoice", ""},
      {"ttsRate", 0},
      {"ttsPitch", 0},
      {"ttsVolume", 100},
      {"ttsMinAmount", 0},
      {"ttsMaxChars", 200},
      // Notifications
      {"notif", true},
      {"notifTitle", "{nama} nyawer Rp{jumlah}"},
      {"notifBody", "{pesan}"},
      // Theme and editor
      {"theme", "neon"},
      {"iconBig", false},
      {"imgX", 0},
      {"imgY", 0},
      {"imgScale", 1},
      {"imgRotate", 0},
      {"imgOpacity", 1},
      {"imgFlip", false},
      {"imgPos", "kiri"},
      {"chromaOn", false},
      {"chromaColor", "#00ff00"},
      {"chromaSim", 0.4},
      {"chromaSmooth", 0.1},
      {"imgAnim", ""},
      {"imgAnimSpeed", 1},
      {"titleScale", 1},
      {"amountScale", 1},
      {"msgScale", 1},
      {"letterSpacing", 0},
      {"textShadow", true},
      {"textAlign", "left"},
      {"bgImgOpacity", 0.35},
      {"textOverride", ""},
      {"fontOverride", ""},
      {"bgColor", "#1a1a2e"},
      {"textColor", "#ffffff"},
      {"font", "Poppins"},
      {"bgOpacity", 0.9},
      {"radius", 18},
      // Widgets
      {"topTitle", "Top Sawer"},
      {"topPeriod", "bulan"},
      {"topCount", 5},
      {"topSince", now},
      {"goalTitle", "Target Sawer"},
      {"goalTarget", 1000000},
      {"goalExtra", 0},
      {"goalStart", now},
      {"queueOn", false},
      {"queueMin", 10000},
      {"queueMax", 5},
      {"queueTitle", "Antrian Mabar"},
      {"tickerText", "Terima kasih sudah mampir ke live!\nDukung stream lewat Saweria ya."},
      {"tickerLabel", "INFO"},
      {"tickerSpeed", 50},
      {"tickerFont", "Poppins"},
      {"tickerSize", 20},
      {"tickerLatest", true},
      {"mediaOn", false},
      {"mediaMaxSec", 120},
      {"mediaMin", 10000},
      {"mediaVolume", 0.7},
      {"topStyle", "neon"},
      {"goalStyle", "neon"},
      {"queueStyle", "neon"},
      {"tickerStyle", "neon"},
      {"mediaStyle", "neon"},
      // Uploaded files: none yet
      {"customIcon", ""},
      {"customBg", ""},
      {"customSound", ""},
      {"customVer", 0},
  };
  // The keys already exist, so operator[] replaces their values; a misspelt key would quietly add
  // a new one and keep the Indonesian title. The alert title and tickerText stay Indonesian either
  // way.
  if (english) {
    settings["topTitle"] = "Top Donors";
    settings["goalTitle"] = "Donation Goal";
    settings["queueTitle"] = "Play Queue";
  }
  return settings;
}

// An allow list: a key not named here counts as private, so a setting newly added to
// defaultSettings stays hidden until it is listed. Similar names can fall on different sides:
// queueMax and mediaMin are shared, queueMin and minAmount are not. The match is exact, including
// case.
bool isOverlayKey(std::string_view key) {
  // What server/web/overlay/format.js (readSettings) and widget-format.js
  // (readWidgetSettings) read; tests/server/live.test.mjs compares the two.
  static const std::set<std::string_view> kKeys = {
      // The alert
      "theme", "position", "duration", "title", "accent", "fontScale", "bigAmount", "sound",
      "ttsMode", "volume", "iconBig", "imgX", "imgY", "imgScale", "imgRotate", "imgOpacity",
      "imgFlip", "imgPos", "chromaOn", "chromaColor", "chromaSim", "chromaSmooth", "imgAnim",
      "imgAnimSpeed", "titleScale", "amountScale", "msgScale", "letterSpacing", "textShadow",
      "textAlign", "bgImgOpacity", "textOverride", "fontOverride", "bgColor", "textColor", "font",
      "bgOpacity", "radius", "customIcon", "customBg", "customSound", "customVer",
      // The widgets
      "topTitle", "topPeriod", "topCount", "goalTitle", "goalTarget", "goalExtra", "queueOn",
      "queueMax", "queueTitle", "tickerText", "tickerLabel", "tickerSpeed", "tickerFont",
      "tickerSize", "tickerLatest", "mediaOn", "mediaMaxSec", "mediaMin", "mediaVolume", "topStyle",
      "goalStyle", "queueStyle", "tickerStyle", "mediaStyle"};
  // The set is built on the first call and only read afterwards, so lookups may run on several
  // threads at once. Its views point at string literals, which outlive it.
  return kKeys.count(key) > 0;
}

// These four pass isOverlayKey as well: the overlay may read them, but setting them is left to the
// service.
bool isServiceOwnedKey(std::string_view key) {
  return key == "customIcon" || key == "customBg" || key == "customSound" || key == "customVer";
}

}  // namespace sorabel::server
