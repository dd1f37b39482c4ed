/*
 * Provides what the link tests share: a log of timestamped texts, short stream delays, an
 * in-memory certificate authority and Node child processes that act as servers. Code under test
 * adds to a Recorder from its own threads while the test waits on a condition over the texts. A
 * TestAuthority builds its self-signed root on construction and signs every leaf with it. A
 * NodePeer is handed out once its script has printed its port; after that its output is consumed
 * line by line, and destroying the object kills the process.
 */
#include "tests/link/support.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

// POSIX leaves this declaration to the program; it is passed to the spawn call so that the child
// gets the same environment.
extern char** environ;

namespace sorabel::test {

void Recorder::add(std::string text) {
  {
    // The time is taken under the lock, so no other thread can add an item between stamping and
    // storing.
    std::lock_guard lock(mutex_);
    items_.push_back({std::move(text), Clock::now()});
  }
  changed_.notify_all();
}

std::vector<Stamped> Recorder::snapshot() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::vector<std::string> Recorder::texts() const {
  std::vector<std::string> out;
  for (auto& s : snapshot())
    out.push_back(s.text);
  return out;
}

// The predicate is checked before any waiting and again after each add, so texts already recorded
// count. It runs with the mutex held and must not call back into the recorder.
bool Recorder::waitFor(const std::function<bool(const std::vector<std::string>&)>& pred,
                       milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    std::vector<std::string> t;
    for (auto& s : items_)
      t.push_back(s.text);
    return pred(t);
  });
}

bool Recorder::waitForCount(std::size_t n, milliseconds timeout) const {
  return waitFor([n](const auto& t) { return t.size() >= n; }, timeout);
}

// Fields not set here, such as pongDeadline, keep their defaults. With waits that double, these
// values give 40, 80, 160 and then 300 ms, as 320 exceeds the maximum.
StreamDelays fastDelays() {
  StreamDelays d;
  d.connectLimit = milliseconds(5000);
  d.firstRetry = milliseconds(40);
  d.maxRetry = milliseconds(300);
  d.lostWait = milliseconds(50);
  d.keepAlive = milliseconds(100);
  return d;
}

// ---- test certificate authority -------------------------------------------------------

namespace {

struct Freer {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer>;
using CertPtr = std::unique_ptr<X509, Freer>;

void check(bool ok, const char* what) {
  if (!ok)
    throw std::runtime_error(std::string("test authority: ") + what);
}

KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// The context lets OpenSSL compute values such as "hash" and "keyid" from the certificates.
// "keyid" copies the issuer's subject key identifier, so the issuer must already have one.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  // X509_add_ext stores a copy, so the original is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns a certificate without issuer, extensions or signature; the caller adds them in that
// order. The validity bounds are offsets from now, negative for the past.
CertPtr newCert(EVP_PKEY* subjectKey, const char* commonName, long serial,
                std::chrono::seconds notBefore, std::chrono::seconds notAfter) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(notBefore.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(notAfter.count()));
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

std::string certToPem(X509* cert) {
  std::unique_ptr<BIO, Freer> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
  // freed.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string keyToPem(EVP_PKEY* key) {
  std::unique_ptr<BIO, Freer> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

struct TestAuthority::Keys {
  KeyPtr key;
  CertPtr cert;
};

TestAuthority::TestAuthority() : keys_(new Keys) {
  keys_->key = newKey();
  keys_->cert = newCert(keys_->key.get(), "Sorabel Test Authority", 1, std::chrono::hours(-1),
                        std::chrono::hours(48));
  // Issuer equal to subject makes this a self-signed root. Signing comes last because the
  // signature covers the name and all extensions.
  X509_set_issuer_name(keys_->cert.get(), X509_get_subject_name(keys_->cert.get()));
  addExtension(keys_->cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(keys_->cert.get(), keys_->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(keys_->cert.get(), keys_->cert.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(keys_->cert.get(), keys_->key.get(), EVP_sha256()) > 0, "sign CA");
  certPem_ = certToPem(keys_->cert.get());
}

TestAuthority::~TestAuthority() {
  delete keys_;
}

// A negative notAfter gives a leaf that has already expired. The serial counter is shared by all
// authorities in the process; the first leaf gets 101.
TestAuthority::Leaf TestAuthority::issue(const std::string& dnsName, std::chrono::seconds notBefore,
                                         std::chrono::seconds notAfter) const {
  static long serial = 100;
  KeyPtr key = newKey();
  CertPtr cert = newCert(key.get(), dnsName.c_str(), ++serial, notBefore, notAfter);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(keys_->cert.get()));
  addExtension(cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), keys_->cert.get(), NID_ext_key_usage, "serverAuth");
  addExtension(cert.get(), keys_->cert.get(), NID_authority_key_identifier, "keyid");
  // TLS clients match the host name against this entry, so the common name alone would not do.
  addExtension(cert.get(), keys_->cert.get(), NID_subject_alt_name, ("DNS:" + dnsName).c_str());
  check(X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) > 0, "sign leaf");
  return Leaf{certToPem(cert.get()), keyToPem(key.get())};
}

// ---- Node peers ---------------------------------------------------------------------------

std::optional<NodePeer> NodePeer::start(const std::string& script,
                                        const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec keeps both ends out of other child processes; the dup2 onto descriptor 1 makes a
  // copy that survives the exec.
  if (pipe2(fds, O_CLOEXEC) != 0)
    return std::nullopt;
  const std::string path = std::string(SORABEL_SOURCE_DIR) + "/tests/link/peers/" + script;
  std::vector<std::string> argv{"node", path};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers are taken only once argv is complete, since growing it could move the strings.
  std::vector<char*> cargv;
  for (auto& a : argv)
    cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "node", &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our copy of the write end open, reading would never reach end of file after the child
  // exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  // From here the object owns process and pipe, so the early return below also cleans up both.
  NodePeer peer(pid, fds[0]);
  auto first = peer.lineStartingWith("PORT ", milliseconds(15000));
  if (!first)
    return std::nullopt;
  peer.port_ = std::atoi(first->c_str() + 5);
  return peer;
}

// The source is left with -1 in both handles; otherwise its destructor would kill the child that
// has just been handed over.
NodePeer::NodePeer(NodePeer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      port_(other.port_),
      pending_(std::move(other.pending_)) {}

NodePeer::~NodePeer() {
  // The test matters: kill with -1 would signal every process we may signal. waitpid then reaps
  // the child so that no zombie remains.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0)
    close(fd_);
}

// Serves buffered lines first, even when no time is left. A partial line stays in pending_ for the
// next call, but is not returned if the output ends.
std::optional<std::string> NodePeer::nextLine(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    // Stopping at zero also keeps a negative value from poll, which would take it as no time
    // limit.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0)
      return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Lines that do not match are discarded, so ask in the order the peer prints: waiting for "CLOSE "
// first loses an earlier "OPEN ".
std::optional<std::string> NodePeer::lineStartingWith(std::string_view prefix,
                                                      milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    auto line = nextLine(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
    if (!line)
      return std::nullopt;
    if (line->starts_with(prefix))
      return line;
  }
  return std::nullopt;
}

// Runs once per process and keeps the answer. The cd matters because node -e resolves
// require('ws') from the current directory.
bool nodeAvailable() {
  static const bool available = [] {
    const std::string cmd = "cd '" + std::string(SORABEL_SOURCE_DIR) +
                            "/tests/link/peers' && node -e \"require('ws')\" >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }();
  return available;
}

}  // namespace sorabel::test
