/*
 * Holds the built-in catalogue as constant tables and literals and turns it into JSON on request.
 * Themes and widget styles are separate lists with separate ids, though some ids, such as "neon",
 * occur in both. The built-in templates and the default settings refer to these ids as plain
 * strings, so renaming an id here means changing those strings too. Nothing is cached or shared: a
 * call builds a fresh value that the caller owns.
 */
#include "server/catalog.h"

#include <array>

namespace sorabel::server {
namespace {

// One row of the theme table. The pointers refer to string literals, so they stay valid for the
// whole run; themeList hands name out under the shorter key "nm".
struct Theme {
  const char* id;
  const char* name;
  const char* cat;
};

// The array size must match the rows. One row too many does not compile, but one too few does: the
// last element then holds null pointers, which themeList would try to turn into strings. Raise the
// 50 together with a new row. The order here is the order of the list sent out.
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

// A widget look with two colours written as "#rrggbb" text. They are passed on as they stand,
// under the keys "c1" and "c2".
struct Style {
  const char* id;
  const char* c1;
  const char* c2;
  const char* name;
};

// The same size rule as for kThemes applies: 20 must equal the number of rows. The ids are the
// values that settings such as topStyle and goalStyle hold by default.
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

// Builds one gallery entry. The theme is given once but lands in two places, beside the name and
// inside the settings, so that the entry can be listed without opening its settings and the
// settings are complete on their own.
boost::json::object tpl(const char* id, const char* name, const char* theme, const char* cat,
                        boost::json::object settings) {
  // Overwrites any "theme" already in the settings, so the two copies cannot differ. For
  // "neon-malam" the settings end up with title, accent, textShadow and theme "neon".
  settings["theme"] = theme;
  return {{"id", id}, {"name", name}, {"theme", theme}, {"cat", cat}, {"settings", settings}};
}

}  // namespace

boost::json::array themeList() {
  boost::json::array out;
  // Keeps the table order, and each row becomes an object with the keys id, nm and cat.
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

// Each template lists only the settings it changes, and tpl adds the theme. When adding one, take
// the theme id from kThemes and give the category of that row, as "malam" goes with "horor" here.
// The setting names must be spelled as in defaultSettings, since nothing in this function checks
// them.
boost::json::array builtinTemplates() {
  // Looks made only of settings (no files), one or two per category.
  return {
      tpl("neon-malam", "Neon Malam", "neon", "keren",
          {{"title", "{nama} nyawer!"}, {"accent", "#ff2bd6"}, {"textShadow", true}}),
      tpl("sultan-emas", "Sultan Emas", "emas", "keren",
          {{"title", "Sultan {nama} datang!"},
           {"accent", "#ffc940"},
           {"titleScale", 1.2},
           {"bigAmount", 50000}}),
      tpl("kaca-bersih", "Kaca Bersih", "kaca", "keren",
          {{"accent", "#60a5fa"}, {"textAlign", "center"}}),
      tpl("malam-jumat", "Malam Jumat", "malam", "horor",
          {{"title", "{nama} memanggil..."}, {"accent", "#ff2020"}, {"letterSpacing", 1.5}}),
      tpl("hero-ninja", "Hero Ninja", "ninja", "game",
          {{"title", "{nama} menyerang!"}, {"accent", "#22c55e"}, {"iconBig", true}}),
      tpl("retro-arcade", "Retro Arcade", "retro", "game",
          {{"title", "{nama} +1 UP"}, {"accent", "#ffcc00"}, {"fontOverride", "Press Start 2P"}}),
      tpl("kucing-imut", "Kucing Imut", "kawaii", "imut",
          {{"title", "{nama} kasih sawer~"}, {"accent", "#ff5fae"}, {"textAlign", "center"}}),
      tpl("sakura-lembut", "Sakura Lembut", "sakura", "imut",
          {{"accent", "#ff5fa2"}, {"msgScale", 1.1}}),
  };
}

// The full set of settings, with now as the only input. It goes into both topSince and goalStart,
// so the top list and the goal begin at the same moment.
boost::json::object defaultSettings(std::int64_t now) {
  // Number kinds are mixed: titleScale is the integer 1 here but the double 1.2 in the
  // "sultan-emas" template, so code that reads a scale must accept both. Words in braces, such as
  // {nama}, are stored as plain text and are not replaced here.
  return {
      // Alert
      {"position", "atas"},
      {"duration", 8},
      {"minAmount", 0},
      {"badWords", ""},
      {"title", "{nama} nyawer!"},
      {"accent", "#ff6a00"},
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
}

// Names the settings of the uploaded-files group at the end of defaultSettings; a new key of that
// group belongs in both places. The match is exact and case-sensitive, and no built-in template
// sets any of these keys.
bool isServiceOwnedKey(std::string_view key) {
  return key == "customIcon" || key == "customBg" || key == "customSound" || key == "customVer";
}

}  // namespace sorabel::server
