#pragma once

#include <string>

namespace vesk::audition {

// A file name as a message shows it: as it is, unless it holds a control
// character (a newline would split the message in two, an escape would
// drive the terminal); then quoted with C-style escapes, as $'a\nb', which
// a shell reads back as the same name.
std::string quoted(const std::string& name);

} // namespace vesk::audition
