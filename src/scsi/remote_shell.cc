/*
 * Splits a "user@host" text into a login and starts and stops the remote shell process that
 * carries the protocol. start_remote_shell builds an argument vector and connects two pipes to the
 * child's standard input and output. It returns the parent's ends in a remote_channel.
 * stop_remote_shell closes those ends and reaps the child, killing it after about two seconds.
 * Host and user pass through usable, which refuses empty or overlong text, a leading dash and any
 * blank or control byte.
 */
#include "scsi/remote_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kLoginTextMax = 127;

bool usable(const std::string& text) {
  if (text.empty() || text.size() > kLoginTextMax || text[0] == '-') return false;
  for (unsigned char c : text) {
    // The test c <= ' ' covers space, tab, line feed and every control byte below 0x20, and 0x7F
    // is DEL. Bytes of 0x80 and above pass.
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> parse_remote_login(const std::string& text, remote_login& out) {
  out = remote_login{};
  // The split is at the first '@'. "a@b@c" gives user "a" and host "b@c", and the host passes
  // usable because '@' is not refused.
  size_t at = text.find('@');
  out.host = at == std::string::npos ? text : text.substr(at + 1);
  if (at != std::string::npos) out.user = text.substr(0, at);
  if (!usable(out.host)) return "Illegal remote host name '" + out.host + "'";
  if (at != std::string::npos && !usable(out.user)) return "Illegal remote user name '" + out.user + "'";
  return std::nullopt;
}

std::optional<std::string> start_remote_shell(const remote_login& login, remote_channel& out) {
  const char* named = std::getenv(kRemoteShellVariable);
  // An unset or empty RSH falls back to the default program.
  std::string program = named != nullptr && named[0] != '\0' ? named : kRemoteShellDefault;
  std::vector<std::string> words = {program};
  if (!login.user.empty()) words.insert(words.end(), {"-l", login.user});
  words.insert(words.end(), {login.host, kRemoteServer});
  std::vector<char*> argv;
  // argv points into the strings of words, so words must stay alive until execvp.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int to_server[2], from_server[2];
  // O_CLOEXEC keeps the parent's pipe ends out of other children. dup2 clears that flag on
  // descriptors 0 and 1, so they survive the exec.
  if (pipe2(to_server, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
  if (pipe2(from_server, O_CLOEXEC) != 0) {
    // errno is saved because close may change it before it is reported.
    int error = errno;
    close(to_server[0]), close(to_server[1]);
    errno = error;
    return std::string(std::strerror(errno));
  }
  // A server that goes away must end a write with EPIPE, not the program.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    // When dup2 or exec fails, the child exits with 127, and the parent then reads end of stream.
    if (dup2(to_server[0], 0) < 0 || dup2(from_server[1], 1) < 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // errno is saved before the closes so that a failed fork reports its own error.
  int error = errno;
  // The parent drops the child's ends. Otherwise the child's exit would not show as end of file on
  // from_server.
  close(to_server[0]);
  close(from_server[1]);
  if (pid < 0) {
    close(to_server[1]), close(from_server[0]);
    errno = error;
    return std::string(std::strerror(errno));
  }
  out.pid = pid;
  out.to_server = to_server[1];
  out.from_server = from_server[0];
  return std::nullopt;
}

void stop_remote_shell(remote_channel& channel) {
  if (channel.to_server >= 0) close(channel.to_server);
  if (channel.from_server >= 0) close(channel.from_server);
  channel.to_server = channel.from_server = -1;
  // A pid of zero or below means no child was started or it has already been reaped.
  if (channel.pid <= 0) return;
  // The shell ends when its input closes; one that does not within two
  // seconds is ended.
  for (int waited = 0; waited < 200; waited++) {
    // Polls 200 times at 10 ms intervals. A waitpid error other than EINTR, such as no such child,
    // also ends the wait.
    pid_t done = waitpid(channel.pid, nullptr, WNOHANG);
    if (done == channel.pid || (done < 0 && errno != EINTR)) {
      channel.pid = -1;
      return;
    }
    usleep(10000);
  }
  // The blocking waitpid after SIGKILL reaps the child so that no zombie remains.
  kill(channel.pid, SIGKILL);
  waitpid(channel.pid, nullptr, 0);
  channel.pid = -1;
}
