// The manual page quorvel.1, made from the option table at build time so
// that it names exactly the options the parser accepts.
#pragma once

#include <string>

/// The whole page in man(7) markup.
std::string man_page_text();
/// Text escaped for roff: backslashes, minus signs (so that options copy and
/// search as typed) and a control character at the start of a line.
std::string roff_escape(const std::string& text);
