/*
 * Reads a whole data-file text into its definition records, using the ron engine and the record
 * schemas below.
 */
#include "defs_schema.hpp"

namespace qv_matter {

std::expected<std::vector<MaterialDef>, std::string> parse_materials(std::string_view text) {
  return ron::parse_list<MaterialDef>(text);
}

std::expected<std::vector<ReactionDef>, std::string> parse_reactions(std::string_view text) {
  return ron::parse_list<ReactionDef>(text);
}

}  // namespace qv_matter
