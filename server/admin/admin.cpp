#include "server/admin/admin.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>

#include "base/json.h"
#include "server/account/account_rules.h"
#include "server/account/credentials.h"
#include "server/account/media_types.h"
#include "server/admin/output_file.h"
#include "server/api/api_context.h"
#include "server/api/template_file.h"
#include "server/util/escaped_text.h"

namespace sorabel::server {
namespace {

std::string isoTime(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
  return buf;
}

// Report texts come from users: control characters are shown escaped so that they cannot
// drive the administrator's terminal.
std::string printable(std::string_view s) {
  return escapedText(s, "\n    ");
}

// `remove-template ID`, `reports remove ID`.
int removeById(const std::string& idArg, const std::function<bool(std::int64_t)>& remove,
               std::string_view what, std::ostream& err) {
  auto id = idText(idArg);
  if (!id || !remove(*id)) {
    err << "no " << what << " " << idArg << "\n";
    return 1;
  }
  return 0;
}

// A file a template could be, read whole: its formatting may double its size (indented
// settings), never more; a larger file is refused before it is read.
constexpr std::size_t kMaxTemplateFileRead = 2 * kMaxTemplateBytes;

std::string mebibytes(std::size_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

int publish(const std::string& path, Storage& storage, std::ostream& out, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "cannot read " << printable(path) << "\n";
    return 1;
  }
  std::string text;
  std::array<char, 64 * 1024> chunk{};
  while (text.size() <= kMaxTemplateFileRead && in.read(chunk.data(), chunk.size()).gcount() > 0)
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxTemplateFileRead) {
    err << printable(path) << ": larger than " << mebibytes(kMaxTemplateFileRead)
        << "; a template is at most " << mebibytes(kMaxTemplateBytes) << "\n";
    return 1;
  }
  auto v = json::parse(text);
  text = std::string();
  if (!v || !v->is_object()) {
    err << printable(path) << " is not a JSON object\n";
    return 1;
  }
  TemplateInfo info;
  if (auto problem = checkTemplateFile(v->get_object(), info); !problem.empty()) {
    err << printable(path) << ": " << printable(problem) << "\n";
    return 1;
  }
  // The gallery answers the stored text as it is (templates.php adds "ok"), so it is written
  // once here, compact, without an "ok" of its own.
  v->get_object().erase("ok");
  std::string body = json::write(*v);
  if (body.size() > kMaxTemplateBytes) {
    err << printable(path) << ": " << mebibytes(body.size())
        << " as compact JSON; a template is at most " << mebibytes(kMaxTemplateBytes)
        << " (three files of 8 MB and its settings)\n";
    return 1;
  }
  auto id = storage.addTemplate(info, body, std::time(nullptr));
  out << id << "\n";
  return 0;
}

// For the forgot-password chat: the administrator sets a new password. It is read from
// standard input, never from the command line, so it stays out of process lists and shell
// history. Every session of the account ends.
int setPassword(const std::string& email, Storage& storage, std::istream& in, std::ostream& err) {
  auto user = storage.userByEmail(normaliseEmail(email));
  if (!user) {
    err << "no account with the e-mail " << email << "\n";
    return 1;
  }
  std::string password;
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r')
    password.pop_back();
  if (password.size() > kMaxPasswordBytes || !passwordStrongEnough(password)) {
    err << "the new password needs 8 characters with A-Z, a-z and 0-9\n";
    return 1;
  }
  auto hash = hashPassword(password);
  if (!hash) {
    err << "out of memory while hashing\n";
    return 1;
  }
  storage.setPasswordHash(user->id, *hash);
  storage.removeOtherTokens(user->id, "");
  return 0;
}

void listReports(Storage& storage, std::ostream& out) {
  for (const auto& r : storage.reports()) {
    out << "#" << r.id << "  " << isoTime(r.t) << "  " << printable(r.userEmail) << "\n"
        << "  judul: " << printable(r.judul) << "\n"
        << "  info:  " << printable(r.info) << "\n"
        << "  isi:   " << printable(r.isi) << "\n"
        << "  screenshot: "
        << (r.imageMime.empty()
                ? std::string("none")
                : r.imageMime + ", " + std::to_string(r.imageSize) +
                      " bytes (admin reports image " + std::to_string(r.id) + " FILE)")
        << "\n\n";
  }
}

// The extension of `path`'s file name in lower case ("" when it has none).
std::string extensionOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// `reports image ID FILE [--force]`: the file is named for the stored type, so that nothing
// opens a user's upload as HTML or a script, and written owner-only like the data folder.
int writeReportImage(const std::string& idArg, const std::string& path, bool force,
                     Storage& storage, std::ostream& err) {
  auto id = idText(idArg);
  auto image = id ? storage.reportImage(*id) : std::nullopt;
  if (!image) {
    err << "no screenshot for report " << idArg << "\n";
    return 1;
  }
  const auto extensions = fileExtensions(image->mime);
  if (std::find(extensions.begin(), extensions.end(), extensionOf(path)) == extensions.end()) {
    std::string names;
    for (auto ext : extensions)
      names += (names.empty() ? "" : " or ") + std::string(ext);
    err << printable(path) << ": report " << *id << "'s screenshot is " << image->mime
        << "; name the file " << (names.empty() ? "for that type" : names) << "\n";
    return 1;
  }
  if (auto problem = writeOwnerOnlyFile(path, image->bytes, force); !problem.empty()) {
    err << printable(problem) << "\n";
    return 1;
  }
  return 0;
}

// `reports [list]`, `reports image ID FILE [--force]`, `reports remove ID`, `reports prune DAYS`;
// the older `list-reports` and `report-image ID FILE` still work.
int reports(const std::vector<std::string>& a, Storage& storage, std::ostream& out,
            std::ostream& err) {
  std::vector<std::string> args(a.begin() + 1, a.end());
  if (a.front() == "list-reports")
    args.insert(args.begin(), "list");
  else if (a.front() == "report-image")
    args.insert(args.begin(), "image");
  const bool force = std::erase(args, "--force") > 0;
  const std::string sub = args.empty() ? "list" : args.front();
  if (force && sub != "image") {
    err << "--force only goes with reports image\n";
    return 2;
  }
  if (sub == "list" && args.size() <= 1) {
    listReports(storage, out);
    return 0;
  }
  if (sub == "image" && args.size() == 3)
    return writeReportImage(args[1], args[2], force, storage, err);
  if (sub == "remove" && args.size() == 2)
    return removeById(
        args[1], [&](std::int64_t id) { return storage.removeReport(id); }, "report", err);
  if (sub == "prune" && args.size() == 2) {
    auto days = idText(args[1]);
    if (!days || *days > 100000) {
      err << "reports prune wants a number of days (0 removes every report)\n";
      return 2;
    }
    const std::int64_t before = std::time(nullptr) - *days * 24 * 3600 + (*days == 0 ? 1 : 0);
    out << storage.pruneReports(before) << " reports removed\n";
    return 0;
  }
  err << "unknown reports command or wrong arguments (see --help)\n";
  return 2;
}

}  // namespace

int runAdmin(const std::vector<std::string>& a, Storage& storage, std::istream& in,
             std::ostream& out, std::ostream& err) {
  const std::string& cmd = a.front();
  if (cmd == "publish-template" && a.size() == 2)
    return publish(a[1], storage, out, err);
  if (cmd == "set-password" && a.size() == 2)
    return setPassword(a[1], storage, in, err);
  if (cmd == "list-templates" && a.size() == 1) {
    for (const auto& t : storage.templates()) {
      out << t.id << "\t" << printable(t.name) << "\t" << printable(t.theme) << "\t"
          << printable(t.by) << "\n";
    }
    return 0;
  }
  if (cmd == "remove-template" && a.size() == 2)
    return removeById(
        a[1], [&](std::int64_t id) { return storage.removeTemplate(id); }, "template", err);
  if (cmd == "reports" || cmd == "list-reports" || cmd == "report-image")
    return reports(a, storage, out, err);
  err << "unknown admin command or wrong arguments: " << cmd << " (see --help)\n";
  return 2;
}

}  // namespace sorabel::server
