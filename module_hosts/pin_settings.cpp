/*
 * Finds a setting by its key in pinSettings and converts its value between text and PinValues, in
 * both directions. The setting's form picks the path: volts are parsed as a number, a schedule
 * goes to the gate points and leaves PinValues alone, and lists and toggles are matched against
 * wordsOf. A chosen item is stored as its index in a double, so reading and writing depend on the
 * same word order and on toggleItem.
 */
#include "pin_settings.h"

#include <algorithm>
#include <cmath>

#include "choice_words.h"
#include "numbers.h"

namespace vesk::hosts {

const PinSetting* pinSettingFor(const std::string& key)
{
    for (const PinSetting& setting : pinSettings)
        if (key == setting.key)
            return &setting;
    return nullptr;
}

std::vector<std::string> wordsOf(const PinSetting& setting)
{
    return setting.form == SettingForm::toggle ? toggleWords() : listWords(setting.pin);
}

double toggleItem(PinIndex pin, bool yes)
{
    const std::vector<std::string> items = listWords(pin);
    // The distance from the start is the item's index, so the pin's own order of No and Yes
    // decides the value.
    return static_cast<double>(std::find(items.begin(), items.end(), yes ? "yes" : "no") - items.begin());
}

bool readPinSetting(const PinSetting& setting, const std::string& text, const std::string& name, PinValues* values,
                    std::vector<GatePoint>* gate, std::string* error)
{
    switch (setting.form) {
    case SettingForm::volts:
        if (readNumber(text, &(*values)[setting.pin]))
            return true;
        *error = notANumber(name, text);
        return false;
    case SettingForm::schedule:
        return readGateSchedule(text, name, gate, error);
    case SettingForm::list:
    case SettingForm::toggle:
        break;
    }
    // toggleWords puts yes first whatever the pin's order, so a toggle's word number is not yet
    // its item. With items no, yes, the text "yes" is word 0 and is stored as 1.
    const int word = readChoice(text, name, wordsOf(setting), error);
    if (word < 0)
        return false;
    (*values)[setting.pin] = setting.form == SettingForm::toggle ? toggleItem(setting.pin, word == 0) : word;
    return true;
}

std::string pinSettingText(const PinSetting& setting, const PinValues& values, const std::vector<GatePoint>& gate)
{
    const double value = values[setting.pin];
    switch (setting.form) {
    case SettingForm::volts:
        return spelled(value);
    case SettingForm::schedule: {
        std::string text;
        // The text is empty only before the first point, so commas fall between points; no points
        // give an empty text.
        for (const GatePoint& point : gate)
            text += (text.empty() ? "" : ",") + spelled(point.seconds) + ":" + spelled(point.volts);
        return text;
    }
    case SettingForm::list:
        // The value must be a valid item index, as readPinSetting stores it.
        return listWords(setting.pin)[static_cast<std::size_t>(value)];
    case SettingForm::toggle:
        break;
    }
    // Any value other than the yes item reads as no.
    return toggleWords()[value == toggleItem(setting.pin, true) ? 0 : 1];
}

} // namespace vesk::hosts
