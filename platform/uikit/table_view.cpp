/*
 * Implements scroll view, table cell, table and spinner behaviour. The scroll position is the
 * bounds origin, kept within the content by setContentOffset, which every scroll path goes
 * through. A table builds one cell per row of section 0 all at once in reloadData, stacking them
 * from y = 0. Each cell keeps a weak link back to its table, so a tap on a cell selects its row.
 * layoutSubviews loads the table on first layout and afterwards only stretches the cells to the
 * table's width.
 */
#include "platform/uikit/table_view.h"

#include <algorithm>

namespace uikit {

// Scroll view.

void ScrollView::setContentOffset(Point offset) {
    const Size visible = bounds().size;
    // Offsets stay between 0 and the content size minus the visible size; content smaller than the
    // view pins the offset at 0. With 1000 points of content in a 400-point view, y stays within
    // 0...600.
    offset.x = std::clamp(offset.x, 0.0, std::max(0.0, contentSize.width - visible.width));
    offset.y = std::clamp(offset.y, 0.0, std::max(0.0, contentSize.height - visible.height));
    setBoundsOrigin(offset);
}

void ScrollView::scrollRectToVisible(const Rect& rect) {
    const Rect visible = bounds();
    Point offset = visible.origin;
    // Scrolls the least distance: a rect above brings its top to the view's top, and a rect below
    // brings its bottom to the view's bottom. A rect already inside leaves that axis alone. The
    // top wins when the rect is taller than the view.
    if (rect.minY() < visible.minY())
        offset.y = rect.minY();
    else if (rect.maxY() > visible.maxY())
        offset.y = rect.maxY() - visible.height();
    if (rect.minX() < visible.minX())
        offset.x = rect.minX();
    else if (rect.maxX() > visible.maxX())
        offset.x = rect.maxX() - visible.width();
    setContentOffset(offset);
}

void ScrollView::swiped(const Touch& touch, double dx, double dy) {
    if (!scrollEnabled) {
        // With scrolling disabled, the swipe travels on up the responder chain.
        View::swiped(touch, dx, dy);
        return;
    }
    // Content follows the finger: an upward swipe scrolls down.
    setContentOffset({contentOffset().x - dx, contentOffset().y - dy});
}

// Cell.

TableViewCell::TableViewCell(std::string reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
}

const std::shared_ptr<Label>& TableViewCell::textLabel() {
    // The label is created on first request and added as a subview then, with a layout requested
    // to place it.
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

void TableViewCell::layoutSubviews() {
    // The label is inset 15 points on each side and takes the cell's full height.
    if (textLabel_) textLabel_->setFrame({15, 0, std::max(0.0, bounds().width() - 30), bounds().height()});
}

void TableViewCell::touchesEnded(const Touch& touch) {
    // A cell that belongs to a table selects its row on touch end instead of passing the touch on;
    // any other cell passes it along.
    if (auto table = table_.lock()) {
        table->selectRow(indexPath_);
        return;
    }
    View::touchesEnded(touch);
}

// Table.

void TableView::reloadData() {
    loaded_ = true;
    // Every old cell is removed and new ones are built, so no cell from a previous load is reused.
    for (auto& c : cells_) c->removeFromSuperview();
    cells_.clear();
    offsets_.clear();
    // Only section 0 is asked for a row count, and a negative count is treated as 0.
    const int rows = numberOfRows ? std::max(0, numberOfRows(*this, 0)) : 0;
    double y = 0;
    auto self = std::static_pointer_cast<TableView>(shared_from_this());
    for (int row = 0; row < rows; ++row) {
        const IndexPath path{0, row};
        auto cell = cellForRow ? cellForRow(*this, path) : nullptr;
        // A row the data source gives no cell for gets a plain cell.
        if (!cell) cell = std::make_shared<TableViewCell>();
        // heightForRow, when set, takes precedence over rowHeight.
        const double h = heightForRow ? heightForRow(*this, path) : rowHeight;
        cell->table_ = self;
        cell->indexPath_ = path;
        cell->setFrame({0, y, bounds().width(), h});
        addSubview(cell);
        cells_.push_back(cell);
        offsets_.push_back(y);
        y += h;
    }
    contentSize = {bounds().width(), y};
    // Re-clamps the current offset to the new content size, so a table that shrank does not stay
    // scrolled past its end.
    setContentOffset(contentOffset());
}

std::shared_ptr<TableViewCell> TableView::cellForRowAt(IndexPath path) const {
    if (path.section != 0 || path.row < 0 || path.row >= rowCount()) return nullptr;
    return cells_[static_cast<std::size_t>(path.row)];
}

Rect TableView::rectForRow(IndexPath path) const {
    auto cell = cellForRowAt(path);
    return cell ? cell->frame() : Rect{};
}

void TableView::selectRow(IndexPath path) {
    auto cell = cellForRowAt(path);
    if (!cell) return;
    // Keeps the table alive while didSelectRow runs, even if the callback releases it.
    auto keep = shared_from_this();
    // Marks only the tapped cell selected, and not even that one when its style is None; every
    // other cell is cleared. The callback runs in both cases.
    for (auto& c : cells_) c->selected_ = c == cell && c->selectionStyle != CellSelectionStyle::None;
    if (didSelectRow) didSelectRow(*this, path);
}

void TableView::layoutSubviews() {
    // The first layout loads the data when reloadData has never been called.
    if (!loaded_) reloadData();
    for (auto& c : cells_) {
        Rect f = c->frame();
        f.size.width = bounds().width();
        c->setFrame(f);
    }
    contentSize.width = bounds().width();
}

// Activity indicator.

ActivityIndicatorView::ActivityIndicatorView(Style style) : style_(style) {
    // The side matches what the painter draws: 37 points for the large styles and 20 otherwise.
    const double side = (style == Style::Large || style == Style::WhiteLarge) ? 37 : 20;
    setFrame({0, 0, side, side});
    setUserInteractionEnabled(false);
    // The indicator starts hidden and ignores touches until startAnimating shows it.
    setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    // Stopping hides the indicator only when hidesWhenStopped is set.
    if (hidesWhenStopped) setHidden(true);
}

}  // namespace uikit
