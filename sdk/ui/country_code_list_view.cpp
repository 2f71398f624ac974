/*
 * Turns the country list into CountryEntry rows and shows them in a table inside a bordered,
 * clipped box. A tap reports the row's code through didSelectedCodeCompletion.
 */
#include "sdk/ui/country_code_list_view.h"

#include "sdk/ui/screen_scale.h"
#include "sdk/ui/sdk_utils.h"

namespace corvane {
namespace {

const uikit::Color kGreyText = uikit::Color::rgb255(191, 191, 191);

}  // namespace

std::vector<CountryEntry> CountryCodeListView::orderedEntries(const platform::Value& list) {
    std::vector<CountryEntry> entries;
    // Anything other than an array gives an empty list, so the table shows no rows.
    if (!list.is_array()) return entries;
    for (const auto& item : list) {
        const auto& en = platform::field(item, "en");
        const auto& code = platform::field(item, "code");
        if (!en.is_string() || !code.is_string()) continue;
        CountryEntry entry{en.get<std::string>(), code.get<std::string>()};
        // Each match goes to the front. For example, A(+1), B(+82), C(+82) becomes C, B, A.
        if (entry.code == "+82") {
            entries.insert(entries.begin(), std::move(entry));
        } else {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::shared_ptr<CountryCodeListView> CountryCodeListView::listView() {
    std::shared_ptr<CountryCodeListView> view(new CountryCodeListView());
    view->build();
    return view;
}

void CountryCodeListView::build() {
    // The entries are read once, when the view is built.
    dataSource = orderedEntries(SDKUtils::countryCodes());
    layer().borderWidth = 1;
    layer().borderColor = kGreyText;
    layer().cornerRadius = ScreenScale::scaled(8);
    setClipsToBounds(true);
    setAccessibilityIdentifier("form.countryList");

    tableView_ = std::make_shared<uikit::TableView>();
    tableView_->setBackgroundColor(uikit::Color::whiteColor());
    tableView_->showsVerticalScrollIndicator = false;
    tableView_->separatorColor = uikit::Color::rgb255(220, 220, 220);
    tableView_->rowHeight = ScreenScale::scaled(32);
    std::weak_ptr<CountryCodeListView> weak = selfAs<CountryCodeListView>();
    // The table's callbacks hold a weak pointer. Once the list view is gone, they report no rows
    // and change nothing.
    tableView_->numberOfRows = [weak](uikit::TableView&, int) {
        auto self = weak.lock();
        return self ? static_cast<int>(self->dataSource.size()) : 0;
    };
    tableView_->cellForRow = [weak](uikit::TableView&, uikit::IndexPath path) {
        auto cell = std::make_shared<uikit::TableViewCell>("country");
        cell->selectionStyle = uikit::CellSelectionStyle::None;
        auto self = weak.lock();
        // A row outside dataSource gets an empty cell rather than causing an out-of-range read.
        if (!self || path.row < 0 || static_cast<std::size_t>(path.row) >= self->dataSource.size())
            return cell;
        const auto& entry = self->dataSource[static_cast<std::size_t>(path.row)];
        cell->textLabel()->setText(entry.en + "(" + entry.code + ")");
        cell->textLabel()->setFont(uikit::Font::systemFont(ScreenScale::scaled(12)));
        cell->textLabel()->setTextColor(kGreyText);
        return cell;
    };
    tableView_->didSelectRow = [weak](uikit::TableView&, uikit::IndexPath path) {
        auto self = weak.lock();
        if (!self || path.row < 0 || static_cast<std::size_t>(path.row) >= self->dataSource.size()) return;
        // The code is copied out, so the callback may replace dataSource without leaving a
        // dangling reference.
        const std::string code = self->dataSource[static_cast<std::size_t>(path.row)].code;
        if (auto done = self->didSelectedCodeCompletion) done(code);
    };
    addSubview(tableView_);
}

void CountryCodeListView::layoutSubviews() {
    // The table fills the view, so the border and rounded clip set in build frame it.
    tableView_->setFrame(bounds());
}

}  // namespace corvane
