/*
 * Holds the fixed table that pairs each listed Indonesian text with its English one, and applies
 * it to finished answers. An Accept-Language value is cut into items, each item into a tag and a
 * weight, and the heaviest usable item decides the language. For an English reader, a failure
 * answer's JSON body is parsed, its error text looked up by exact match and the body written anew.
 * At each step where something does not fit, the answer is left exactly as the endpoint built it.
 */
#include "server/api/messages.h"

#include <boost/json/object.hpp>
#include <charconv>
#include <utility>

#include "base/json.h"

namespace sorabel::server {
namespace {

// Every text an endpoint or the router may put into `error`, Indonesian first. A text added
// to the service needs its line here, or an English panel shows it in Indonesian.
constexpr std::pair<std::string_view, std::string_view> kEnglish[] = {
    {"Sesi habis, silakan masuk lagi", "Session expired, please sign in again"},
    {"Data yang dikirim tidak valid", "The data sent is not valid"},
    {"Metode permintaan tidak didukung", "This request method is not supported"},
    {"Alamat tidak ditemukan", "Address not found"},
    {"Data yang dikirim terlalu besar", "The data sent is too large"},
    {"Ukuran file maksimal 8 MB", "Files may be at most 8 MB"},
    {"Terlalu banyak percobaan, coba lagi sebentar lagi",
     "Too many attempts, try again in a moment"},
    {"Terjadi kesalahan di server, coba lagi nanti",
     "Something went wrong on the server, try again later"},
    {"Aksi tidak dikenal", "Unknown action"},
    {"Penyimpanan data tidak terjangkau", "The data store cannot be reached"},
    {"Kiriman dari instans lain tidak sampai", "Events from the other instances are not arriving"},
    {"Pengodean data tidak didukung", "This data encoding is not supported"},
    {"Server sedang sibuk, coba lagi sebentar lagi", "The server is busy, try again in a moment"},
    {"Terlalu sering mengunggah, coba lagi sebentar lagi",
     "Too many uploads, try again in a moment"},
    {"Batas laporan tercapai, coba lagi besok", "Report limit reached, try again tomorrow"},
    {"Jumlah sawer tidak valid", "The donation amount is not valid"},
    {"Penyimpanan server penuh, hubungi admin", "The server's storage is full, contact the admin"},
    // Accounts
    {"Email dan password wajib diisi", "Email and password are required"},
    {"Email atau password salah", "Wrong email or password"},
    {"Email tidak valid", "Invalid email address"},
    {"Email sudah terdaftar", "This email is already registered"},
    {"Password belum memenuhi syarat", "Password doesn't meet the requirements"},
    {"Password terlalu panjang", "Password is too long"},
    {"Password lama salah", "The current password is wrong"},
    {"Password baru belum memenuhi syarat", "The new password doesn't meet the requirements"},
    {"Nama wajib diisi", "Name is required"},
    {"Nama maksimal 60 karakter", "Names may be at most 60 characters"},
    {"Nama berisi karakter yang tidak boleh", "The name contains characters that are not allowed"},
    {"Pengaturan harus berupa objek JSON", "Settings must be a JSON object"},
    // Files
    {"Jenis file tidak dikenal", "Unknown file kind"},
    {"File kosong", "The file is empty"},
    {"Jenis file tidak didukung", "This file type is not supported"},
    {"Isi file tidak sesuai dengan jenisnya", "The file's content does not match its type"},
    {"File tidak ditemukan", "File not found"},
    // Lists, templates, reports
    {"Data tidak ditemukan", "Data not found"},
    {"Template tidak ditemukan", "Template not found"},
    {"Riwayat tidak ditemukan", "History entry not found"},
    {"Isi judul dan penjelasan dulu", "Please fill in the title and description"},
    {"Judul maksimal 150 karakter", "Titles may be at most 150 characters"},
    {"Penjelasan terlalu panjang", "The description is too long"},
    {"Screenshot tidak valid", "Invalid screenshot"},
    {"Resolusi screenshot terlalu besar", "The screenshot's resolution is too large"},
    // Queue
    {"Nama pemain wajib diisi", "Player name is required"},
    {"Nama pemain maksimal 60 karakter", "Player names may be at most 60 characters"},
    {"Catatan maksimal 200 karakter", "Notes may be at most 200 characters"},
    {"Antrian sudah penuh", "The queue is full"},
    {"Entri antrian tidak ditemukan", "Queue entry not found"},
    // Overlay
    {"Jenis kiriman tidak dikenal", "Unknown push kind"},
    {"Data sawer tidak valid", "Invalid donation data"},
    {"Overlay tidak ditemukan", "Overlay not found"},
    {"Terlalu banyak halaman overlay yang terbuka", "Too many overlay pages are open"},
};

// Returns a narrower view of the same characters, so the caller's text must outlive the result;
// text made only of blanks becomes empty.
std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Only `a` is folded to lower case, so `b` has to be passed in lower case: "EN" against "en"
// matches, "en" against "EN" does not. The folding covers A to Z alone and does not depend on the
// locale.
bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i])
      return false;
  }
  return true;
}

// The weight of one "tag;q=0.5" item: 1 without a q, 0 for one that does not parse.
double weightOf(std::string_view params) {
  auto q = params.find("q=");
  if (q == std::string_view::npos)
    return 1;
  std::string_view text = trimSpaces(params.substr(q + 2));
  double w = 0;
  // The number must fill the whole text: for "q=0.5" that is "0.5", while "0.5x" stops early at
  // the x and gives 0, as does an empty value.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), w);
  // The range test is written as a negation so that a parsed "nan" fails it too; `w < 0 || w > 1`
  // would let it through.
  if (ec != std::errc() || end != text.data() + text.size() || !(w >= 0 && w <= 1))
    return 0;
  return w;
}

}  // namespace

// For "id;q=0.8, en-US;q=0.9" the first item sets Indonesian at 0.8, then "en-US" is cut to "en"
// and wins with 0.9. An empty header skips the loop and keeps the default.
Language requestedLanguage(std::string_view header) {
  Language best = Language::indonesian;
  double bestWeight = 0;
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    // The rest must become empty after the last item, or the loop would not end; `comma + 1` with
    // npos would wrap to 0 and yield the same header again.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view tag = trimSpaces(item.substr(0, semi));
    std::string_view primary = tag.substr(0, tag.find('-'));
    double weight = semi == std::string_view::npos ? 1 : weightOf(item.substr(semi + 1));
    bool english = sameLetters(primary, "en");
    // The comparison is strict, so on equal weights the tag listed first stays. As `bestWeight`
    // starts at 0, a tag with "q=0" or an unreadable weight can never be chosen.
    if ((english || sameLetters(primary, "id")) && weight > bestWeight) {
      best = english ? Language::english : Language::indonesian;
      bestWeight = weight;
    }
  }
  return best;
}

// A linear search by exact bytes: a text that differs in one character or carries an added detail
// finds nothing. The view returned points into the constant table and stays valid for the whole
// run.
std::string_view englishText(std::string_view indonesian) {
  for (const auto& [id, en] : kEnglish) {
    if (id == indonesian)
      return en;
  }
  return {};
}

void translateError(Response& res, Language language) {
  // The content type is compared as a prefix, so "application/json; charset=utf-8" passes as well.
  if (language != Language::english || res.status < 400 || res.events ||
      res.contentType.rfind("application/json", 0) != 0) {
    return;
  }
  auto v = json::parse(res.body);
  if (!v || !v->is_object())
    return;
  boost::json::object& o = v->get_object();
  // `error` points into the parsed value `v`, so writing through it changes the object that is
  // serialized below; other members of the answer are kept.
  auto* error = o.if_contains("error");
  if (!error || !error->is_string())
    return;
  std::string_view english = englishText(error->get_string());
  // A text without a table line goes out in Indonesian rather than as an empty error.
  if (english.empty())
    return;
  *error = english;
  res.body = json::write(o);
}

}  // namespace sorabel::server
