// The remote drive protocol travels over a remote shell command that
// authenticates (ssh by default; the environment variable RSH names another
// program taking the same arguments): "PROGRAM [-l USER] HOST rscsi", run
// with fork and exec from an argument vector, never through a shell. The
// protocol goes to its standard input and comes from its standard output.
// Host and user texts that the program could take for an option or that a
// shell would split are refused.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

/// The drive server started on the remote host.
inline constexpr char kRemoteServer[] = "rscsi";
/// The environment variable naming the remote shell program.
inline constexpr char kRemoteShellVariable[] = "RSH";
inline constexpr char kRemoteShellDefault[] = "ssh";

struct remote_login {
  std::string host;
  std::string user;  ///< empty: the remote shell's own default (the local user)
};

/// Splits "user@host" and checks both parts: not empty, no leading "-", no
/// blanks or control characters. The error is the text to show.
std::optional<std::string> parse_remote_login(const std::string& text, remote_login& out);

struct remote_channel {
  pid_t pid = -1;
  int to_server = -1;    ///< the shell's standard input
  int from_server = -1;  ///< the shell's standard output
};

/// Starts the remote shell; the error is the system's text (errno set).
std::optional<std::string> start_remote_shell(const remote_login& login, remote_channel& out);
/// Closes both pipes and waits for the shell (ending it when it lingers).
void stop_remote_shell(remote_channel& channel);
