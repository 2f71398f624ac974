// "country-code.json" as built into the bundle: what the phone forms list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "tests/resources/bundle_files.h"

namespace {

TEST(CountryList, ListsEveryCountryWithItsDiallingPrefix) {
    auto data = corvane::test::decryptedResource("country-code.json");
    ASSERT_TRUE(data);
    // Parsing does not throw. Bad JSON gives a discarded value, which then fails the is_object
    // assertion below.
    const auto list = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    ASSERT_TRUE(list.is_object() && list.contains("data") && list["data"].is_array());
    const auto& entries = list["data"];
    EXPECT_GE(entries.size(), 230u);

    // The code is a plus sign, a non-zero first digit and at most four digits in all. "+1876"
    // passes; "+0" and "+12345" do not.
    const std::regex prefix("\\+[1-9][0-9]{0,3}");
    std::set<std::string> names;
    std::map<std::string, std::string> codeOf;
    for (const auto& entry : entries) {
        ASSERT_TRUE(entry.contains("en") && entry["en"].is_string() && entry.contains("code") &&
                    entry["code"].is_string())
            << entry.dump();
        const auto name = entry["en"].get<std::string>();
        const auto code = entry["code"].get<std::string>();
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(std::regex_match(code, prefix)) << name << " " << code;
        EXPECT_TRUE(names.insert(name).second) << "listed twice: " << name;
        // If a name appears twice, the insert above reports it and the later code wins here.
        codeOf[name] = code;
    }
    const std::map<std::string, std::string> spotChecks = {
        {"South Korea", "+82"}, {"United States", "+1"}, {"China", "+86"},   {"Japan", "+81"},
        {"Taiwan", "+886"},     {"Hong Kong", "+852"},   {"Vietnam", "+84"}, {"United Kingdom", "+44"},
        {"Jamaica", "+1876"},   {"Kazakhstan", "+7"},    {"Brazil", "+55"},  {"South Africa", "+27"}};
    for (const auto& [name, code] : spotChecks) {
        // For a country missing from the list, operator[] inserts an empty string. So an absent
        // country shows up as a mismatch with its expected prefix.
        EXPECT_EQ(codeOf[name], code) << name;
    }
}

}  // namespace
