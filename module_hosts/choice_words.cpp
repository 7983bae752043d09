/*
 * Turns a choice's text into its place in a word list; readChoice matches exactly, so upper-case
 * text never matches a list pin's words.
 */
#include "choice_words.h"

#include <algorithm>
#include <cctype>

#include "comma_list.h"

namespace vesk::hosts {

std::vector<std::string> listWords(PinIndex pin)
{
    std::vector<std::string> words = commaItems(pinSet[pin].listText);
    for (std::string& word : words)
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return words;
}

std::vector<std::string> toggleWords()
{
    // The place is what readChoice returns: 0 for yes and 1 for no, so it is no truth value.
    return {"yes", "no"};
}

int readChoice(const std::string& text, const std::string& name, const std::vector<std::string>& words,
               std::string* error)
{
    const auto found = std::find(words.begin(), words.end(), text);
    if (found != words.end())
        return static_cast<int>(found - words.begin());
    *error = name + " takes ";
    for (std::size_t i = 0; i < words.size(); ++i)
        *error += (i > 0 ? ", " : "") + words[i];
    return -1;
}

} // namespace vesk::hosts
