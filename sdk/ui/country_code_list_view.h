// CountryCodeListView: the drop-down list of dialling prefixes of the phone forms, one row "<English
// name>(<code>)" per country, Korea's entries first. The entries come from the server's country list or the
// resource bundle's; entries that are not dictionaries with text "en" and "code" are skipped, so a damaged
// list cannot break the form. Main thread only.
#pragma once

#include "platform/foundation/values.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

struct CountryEntry {
    std::string en;
    std::string code;
};

class CountryCodeListView : public uikit::View {
  public:
    static std::shared_ptr<CountryCodeListView> listView();
    std::string typeName() const override { return "CountryCodeListView"; }

    // The usable entries of a country list in the order the list shows them: every "+82" entry moved to the
    // front when it is met (several end up in reverse order).
    static std::vector<CountryEntry> orderedEntries(const platform::Value& list);

    std::vector<CountryEntry> dataSource;
    const std::shared_ptr<uikit::TableView>& tableView() const { return tableView_; }
    std::function<void(const std::string& code)> didSelectedCodeCompletion;

    void layoutSubviews() override;

  private:
    CountryCodeListView() = default;
    void build();
    std::shared_ptr<uikit::TableView> tableView_;
};

}  // namespace corvane
