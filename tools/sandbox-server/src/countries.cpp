/*
 * Builds the built-in country list on each call as a fresh JSON array, copying a fixed table of
 * English names and dialling prefixes in the table's order.
 */
#include "countries.h"

namespace sandbox {

Json builtInCountries() {
    static const std::pair<const char*, const char*> kCountries[] = {
        {"Korea", "+82"},      {"Japan", "+81"},          {"China", "+86"},       {"Taiwan", "+886"},
        {"Hong Kong", "+852"}, {"Macao", "+853"},         {"Singapore", "+65"},   {"Malaysia", "+60"},
        {"Thailand", "+66"},   {"Vietnam", "+84"},        {"Philippines", "+63"}, {"Indonesia", "+62"},
        {"India", "+91"},      {"Australia", "+61"},      {"New Zealand", "+64"}, {"United States", "+1"},
        {"Canada", "+1"},      {"United Kingdom", "+44"}, {"Germany", "+49"},     {"France", "+33"},
        {"Spain", "+34"},      {"Italy", "+39"},          {"Brazil", "+55"},      {"Mexico", "+52"},
        {"Russia", "+7"},      {"Turkey", "+90"},
    };
    Json list = Json::array();
    // Each pair becomes {"en": name, "code": prefix}; prefixes may repeat, as "+1" does for two
    // entries, so a code alone does not pick one country.
    for (const auto& [name, code] : kCountries) list.push_back({{"en", name}, {"code", code}});
    return list;
}

}  // namespace sandbox
