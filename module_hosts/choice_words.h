#pragma once

// The words every host of ours takes for a choice: a list pin's items, a
// toggle's yes and no, and its own settings' words ("--input-status held").

#include <string>
#include <vector>

#include "module/pin_set.h"

namespace vesk::hosts {

// The words for a list pin's items: the pin's own, in lower case and in
// its order ("normal", "freeze", "gated" for the Mode), so that a word's
// place is the item's value.
std::vector<std::string> listWords(PinIndex pin);
// The words for a toggle: "yes", then "no".
std::vector<std::string> toggleWords();
// Which of `words` `text` is, or -1 with the refusal in `error`:
// "--mode takes normal, freeze, gated".
int readChoice(const std::string& text, const std::string& name, const std::vector<std::string>& words,
               std::string* error);

} // namespace vesk::hosts
