// Scrolling content and tables. A scroll view's content offset is its bounds' origin; a table view builds one
// cell per row from its data-source callbacks when the data is (re)loaded, stacks them, and reports a tap on
// a cell as the selection of its row. Cells are not reused: the SDK's tables hold a few hundred rows at most.
#pragma once

#include "platform/uikit/label.h"
#include "platform/uikit/view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uikit {

class ScrollView : public View {
  public:
    ScrollView() = default;
    std::string typeName() const override { return "ScrollView"; }

    Size contentSize;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;
    bool scrollEnabled = true;
    bool bounces = true;

    Point contentOffset() const { return bounds().origin; }
    // Clamped to the content (an offset past the end shows no empty space).
    void setContentOffset(Point offset);
    // Scrolls the least amount that shows the rectangle (in content coordinates).
    void scrollRectToVisible(const Rect& rect);
    void swiped(const Touch& touch, double dx, double dy) override;
};

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

class TableView;

enum class CellSelectionStyle { None, Blue, Gray, Default };

class TableViewCell : public View {
  public:
    explicit TableViewCell(std::string reuseIdentifier = {});
    std::string typeName() const override { return "TableViewCell"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<Label>& textLabel();
    CellSelectionStyle selectionStyle = CellSelectionStyle::Default;
    bool isSelected() const { return selected_; }
    IndexPath indexPath() const { return indexPath_; }

    void layoutSubviews() override;
    void touchesEnded(const Touch& touch) override;

  private:
    friend class TableView;
    std::string reuseIdentifier_;
    std::shared_ptr<Label> textLabel_;
    std::weak_ptr<TableView> table_;
    IndexPath indexPath_;
    bool selected_ = false;
};

class TableView : public ScrollView {
  public:
    TableView() = default;
    std::string typeName() const override { return "TableView"; }

    // The data source and delegate.
    std::function<int(TableView&, int section)> numberOfRows;
    std::function<std::shared_ptr<TableViewCell>(TableView&, IndexPath)> cellForRow;
    std::function<double(TableView&, IndexPath)> heightForRow;
    std::function<void(TableView&, IndexPath)> didSelectRow;

    double rowHeight = 44;
    OptionalColor separatorColor = Color::rgb255(200, 199, 204);
    bool separatorsShown = true;

    void reloadData();
    int rowCount() const { return static_cast<int>(cells_.size()); }
    std::shared_ptr<TableViewCell> cellForRowAt(IndexPath path) const;
    Rect rectForRow(IndexPath path) const;
    // What a tap on the row does: selects it and tells the delegate.
    void selectRow(IndexPath path);
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string&) { return nullptr; }

    void layoutSubviews() override;

  private:
    bool loaded_ = false;
    std::vector<std::shared_ptr<TableViewCell>> cells_;
    std::vector<double> offsets_;
};

class ActivityIndicatorView : public View {
  public:
    enum class Style { Medium, Large, White, WhiteLarge, Gray };
    explicit ActivityIndicatorView(Style style = Style::Medium);
    std::string typeName() const override { return "ActivityIndicatorView"; }

    Style style() const { return style_; }
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();
    bool hidesWhenStopped = true;
    Color color = Color::gray();

  private:
    Style style_;
    bool animating_ = false;
};

}  // namespace uikit
