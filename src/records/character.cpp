/*
 * Turns a joined character into JSON through the shared record_text::value_of.
 */
#include "records/character.h"

#include "records/record_text.h"

namespace penlark {

void to_json(json& j, const CharacterWithProfile& c) { j = record_text::value_of<json>(c); }

}  // namespace penlark
