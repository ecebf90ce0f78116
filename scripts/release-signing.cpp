// The publisher's update signing tool (built and run by scripts/release-signing).
//   generate <folder>          new key pair: <folder>/update-key.secret (0600); prints the public key
//   pubkey <secret file>       prints the public key in the program's configuration form
//   sign <secret file> <file>  prints the signature of <file> for the update manifest's "signature"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/plugins/updater/minisign.hpp"

using namespace shell::updater;

namespace {
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: release-signing generate <folder> | pubkey <secret file> | sign <secret file> <file>\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  if (cmd == "generate") {
    std::string dir = argv[2];
    ::mkdir(dir.c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    std::string path = dir + "/update-key.secret";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    SigningKey key = generate_signing_key();
    std::string text = secret_key_file_text(key);
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) return 1;
    std::printf("%s\n", public_key_config_text(key).c_str());
    return 0;
  }
  std::string secret_text;
  if (!read_file(argv[2], secret_text)) {
    std::perror(argv[2]);
    return 1;
  }
  auto key = parse_secret_key_file_text(secret_text);
  if (!key.ok()) {
    std::fprintf(stderr, "release-signing: %s\n", key.error().c_str());
    return 1;
  }
  if (cmd == "pubkey") {
    std::printf("%s\n", public_key_config_text(key.value()).c_str());
    return 0;
  }
  if (cmd == "sign" && argc == 4) {
    std::string package;
    if (!read_file(argv[3], package)) {
      std::perror(argv[3]);
      return 1;
    }
    std::string name = argv[3];
    name = name.substr(name.find_last_of('/') + 1);
    std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + name;
    std::printf("%s\n", sign_package(package, key.value(), comment).c_str());
    return 0;
  }
  return usage();
}
