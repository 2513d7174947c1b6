/*
 * Shows one soundtree as an indented list beside an info pane and lets the user open, play, delete
 * or mark the selected member. Fill is the one place that reads the tree. It opens the soundtree
 * file, brings it in line with RefreshTree, copies the node table into nodes_ and builds rows_,
 * then rebuilds the list items; each item's kRowRole index lets TreeRowDelegate find that row's
 * drawing data in rows_. A change of selection drives ShowInfo. Each action that changes the tree
 * calls Fill again with the node to keep selected, then emits treeChanged. List items are added in
 * rows_ order, so a list row number is also an index into rows_.
 */
#include "desk/soundtree_window.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>
#include <memory>

#include "core/companion_file.h"
#include "core/user_interface.h"
#include "shell/all_tools.h"
#include "soundtree/info_text.h"
#include "soundtree/member_names.h"
#include "soundtree/record_file.h"
#include "soundtree/registry.h"
#include "soundtree/texts.h"
#include "soundtree/tool_descriptor.h"
#include "soundtree/tree_view.h"

namespace velt::desk {

namespace {

// printf-style pattern for the window title; the soundtree file path fills the %s.
constexpr const char* kTitle = "%s (Soundtree)";
constexpr const char* kDeleteMemberQuestion =
    "Do you want to delete %s, its detection file and its info file?";

// Item data roles: kNodeRole holds the node number used for selection and deletion, kRowRole the
// position in rows_ that the delegate draws from.
enum Role : int {
  kNodeRole = Qt::UserRole,
  kRowRole,  // index into the window's rows
};

// Built once on first use and then shared; the shell's record registrations fill it, and ShowInfo
// hands it to InfoText.
const ToolCatalog& Catalog() {
  static const ToolCatalog catalog = [] {
    ToolCatalog made;
    shell::RegisterAllRecords(made);
    return made;
  }();
  return catalog;
}

// Answers the root's question with Yes, because the window asked it already; passes the rest on.
class RootAnsweredUserInterface final : public UserInterface {
 public:
  explicit RootAnsweredUserInterface(UserInterface& ui) : ui_(ui) {}
  void Error(std::string_view text) override { ui_.Error(text); }
  void Information(std::string_view text) override { ui_.Information(text); }
  void Warning(std::string_view text) override { ui_.Warning(text); }
  // Only the question keyed "delete.root" is answered here. DeleteSelected has already put that
  // question to the user before it calls DeleteMember with this wrapper, so the user is not asked
  // twice.
  int Ask(const Question& question) override {
    return question.key == "delete.root" ? kYes : ui_.Ask(question);
  }
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override {
    return ui_.AskText(key, prompt, initial);
  }

 private:
  UserInterface& ui_;
};

// Draws a row: the lines that join it to its parent and to the siblings below, the name, and the
// marks as filled dots.
class TreeRowDelegate final : public QStyledItemDelegate {
 public:
  // Keeps a reference to the window's rows_, so it always draws whatever Fill last stored there;
  // the window must outlive the list this delegate is parented to.
  TreeRowDelegate(const std::vector<SoundtreeWindow::Row>& rows, QObject* parent)
      : QStyledItemDelegate(parent), rows_(rows) {}

  // Horizontal space per tree level, in pixels; the joining lines sit in the middle of each step.
  static constexpr int kIndent = 22;

  // Widens the default size by the indent plus 40 pixels for the mark dots, and makes rows at
  // least 24 pixels high; at depth 2 a 100-pixel default width becomes 100 + 44 + 40 = 184.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    const auto* row = RowOf(index);
    const int depth = row ? row->depth : 0;
    return QSize(base.width() + depth * kIndent + 40, std::max(base.height() + 6, 24));
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const SoundtreeWindow::Row* row = RowOf(index);
    if (!row) return;
    painter->save();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) painter->fillRect(r, option.palette.highlight());
    const QColor ink = selected ? option.palette.highlightedText().color() : option.palette.text().color();
    const QColor lines = selected ? ink : QColor(0x80, 0x80, 0x80);
    painter->setPen(QPen(lines, 1));
    const int middle = r.top() + r.height() / 2;
    // One vertical guide per level; with kIndent 22 the guide for level L lies 11 + 22·L pixels
    // from the row's left edge.
    for (int level = 0; level < row->depth; ++level) {
      const int x = r.left() + level * kIndent + kIndent / 2;
      // Only the deepest level, the row's own, gets the elbow; each lower level only continues an
      // ancestor's line through the row when that ancestor still has siblings below.
      const bool own = level + 1 == row->depth;
      const bool last = row->lastAtLevel[static_cast<std::size_t>(level)];
      if (!own) {
        if (!last) painter->drawLine(x, r.top(), x, r.bottom());
        continue;
      }
      // A last child's line stops at the middle so nothing hangs below it; otherwise it runs on
      // towards the next sibling. At depth 2 the horizontal stroke ends at left + 46, four pixels
      // short of the text at left + 50.
      painter->drawLine(x, r.top(), x, last ? middle : r.bottom());
      painter->drawLine(x, middle, r.left() + (level + 1) * kIndent + 2, middle);
    }
    const int textLeft = r.left() + row->depth * kIndent + 6;
    QFont font = option.font;
    font.setItalic(row->deleted);
    painter->setFont(font);
    painter->setPen(row->deleted && !selected ? QColor(0x90, 0x90, 0x90) : ink);
    const QRect textRect(textLeft, r.top(), r.right() - textLeft, r.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(row->text));
    // Dots follow the drawn name, one per mark step, and deleted rows never show them. In a
    // 24-pixel row each dot is 8 pixels wide and they repeat every 12 pixels.
    if (!row->deleted && row->mark > 0) {
      const int width = painter->fontMetrics().horizontalAdvance(QString::fromStdString(row->text));
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(selected ? ink : QColor(0xC0, 0x30, 0x30));
      const int d = std::max(6, r.height() / 3);
      for (int m = 0; m < row->mark; ++m)
        painter->drawEllipse(textLeft + width + 8 + m * (d + 4), middle - d / 2, d, d);
    }
    painter->restore();
  }

 private:
  // A missing or out-of-range kRowRole gives nullptr, and paint then draws nothing for that item.
  const SoundtreeWindow::Row* RowOf(const QModelIndex& index) const {
    const int i = index.data(kRowRole).toInt();
    return i >= 0 && i < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(i)] : nullptr;
  }

  const std::vector<SoundtreeWindow::Row>& rows_;
};

}  // namespace

SoundtreeWindow::SoundtreeWindow(std::string memberPath, UserInterface& ui, QWidget* parent)
    : QWidget(parent), startPath_(std::move(memberPath)), ui_(ui) {
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  list_ = new QListWidget(splitter);
  list_->setItemDelegate(new TreeRowDelegate(rows_, list_));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setUniformItemSizes(true);
  info_ = new QPlainTextEdit(splitter);
  info_->setReadOnly(true);
  info_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  info_->setLineWrapMode(QPlainTextEdit::NoWrap);
  splitter->addWidget(list_);
  splitter->addWidget(info_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  splitter->setSizes({220, 540});
  layout->addWidget(splitter, 1);

  auto* buttons = new QHBoxLayout;
  openButton_ = new QPushButton("&Open", this);
  playButton_ = new QPushButton("&Play", this);
  deleteButton_ = new QPushButton("&Delete", this);
  markButton_ = new QPushButton("&Mark", this);
  auto* refreshButton = new QPushButton("&Refresh", this);
  for (QPushButton* b : {openButton_, playButton_, deleteButton_, markButton_, refreshButton})
    buttons->addWidget(b);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(openButton_, &QPushButton::clicked, this, [this] { OpenSelected(); });
  connect(playButton_, &QPushButton::clicked, this, [this] { PlaySelected(); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(markButton_, &QPushButton::clicked, this, &SoundtreeWindow::StepMark);
  connect(refreshButton, &QPushButton::clicked, this, &SoundtreeWindow::Refresh);
  connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowInfo(); });
  connect(list_, &QListWidget::itemActivated, this, [this] { OpenSelected(); });

  resize(760, 420);
  // A path that gives a negative node number starts with the root, node 0, selected.
  const int start = NodeNumber(startPath_);
  treePath_ = SoundtreeFilePath(startPath_);
  setWindowTitle(QString::fromStdString(fmt::sprintf(kTitle, treePath_)));
  Fill(std::max(start, 0));
}

void SoundtreeWindow::Refresh() {
  Fill(SelectedNode());
}

// Clears rows, list and open_ first, so a failed read leaves an empty list with the action buttons
// disabled.
void SoundtreeWindow::Fill(int select) {
  rows_.clear();
  list_->clear();
  open_ = false;
  {
    // The start path counts as part of a tree only when it is a soundtree file (extension SFM, any
    // case) or yields a node number.
    const bool named = SameIgnoringCase(Extension(startPath_), "SFM") || NodeNumber(startPath_) >= 0;
    SoundtreeFile tree;
    if (!named || !PathExists(treePath_)) {
      ui_.Error(fmt::sprintf(text::kNotInSoundtree, startPath_));
    } else if (tree.Open(treePath_, ui_, false)) {
      RefreshTree(tree, ui_);
      nodes_ = tree.nodes;
      for (const TreeRow& t : TreeRows(tree)) {
        Row row;
        row.node = t.node;
        row.depth = t.depth;
        row.lastAtLevel = t.lastAtLevel;
        const NodeEntry& e = tree.nodes[static_cast<std::size_t>(t.node)];
        row.deleted = e.deleted != 0;
        row.mark = e.mark;
        row.text = NodeName(tree, t.node) + (row.deleted ? " (D)" : "");
        row.member = tree.Member(t.node);
        rows_.push_back(std::move(row));
      }
      open_ = true;
    }
  }  // the tree's lock goes here
  // The first row is chosen when no row carries the requested node, e.g. when select is -1 because
  // nothing was selected before Refresh.
  int current = rows_.empty() ? -1 : 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(rows_[i].text), list_);
    item->setData(kNodeRole, rows_[i].node);
    item->setData(kRowRole, static_cast<int>(i));
    if (rows_[i].node == select) current = static_cast<int>(i);
  }
  if (current >= 0) list_->setCurrentRow(current);
  // Refresh is left out of this list, so a tree that could not be read can be tried again.
  for (QPushButton* b : {openButton_, playButton_, deleteButton_, markButton_})
    b->setEnabled(open_ && !rows_.empty());
  ShowInfo();
}

// Returns -1 when the list has no current item.
int SoundtreeWindow::SelectedNode() const {
  const QListWidgetItem* item = list_->currentItem();
  return item ? item->data(kNodeRole).toInt() : -1;
}

// Uses the list's row number as an index into rows_, relying on Fill's matching order; an empty
// string means no valid row is selected.
std::string SoundtreeWindow::SelectedMember() const {
  const int row = list_->currentRow();
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].member
                                                          : std::string();
}

// Leaves the selection unchanged when no item carries that node.
void SoundtreeWindow::SelectNode(int node) {
  for (int i = 0; i < list_->count(); ++i) {
    if (list_->item(i)->data(kNodeRole).toInt() == node) list_->setCurrentRow(i);
  }
}

QString SoundtreeWindow::InfoShown() const {
  // Raw, so that the no-break spaces of the parameter texts are shown as they are.
  QString text = info_->document()->toRawText();
  // Raw text separates paragraphs with U+2029; turning those into newlines gives the shown text
  // with ordinary line breaks.
  text.replace(QChar::ParagraphSeparator, QChar('\n'));
  return text;
}

void SoundtreeWindow::ShowInfo() {
  const std::string member = SelectedMember();
  if (member.empty()) {
    info_->clear();
    return;
  }
  if (!PathExists(member)) {
    info_->setPlainText(text::kFileHasBeenDeleted);
    return;
  }
  std::string info = InfoText(member, Catalog());
  // Trailing newlines are stripped so the pane does not end in blank lines.
  while (!info.empty() && info.back() == '\n')
    info.pop_back();
  info_->setPlainText(QString::fromStdString(info));
}

// Reports an error only when a member is selected but its file is gone; with no selection it
// returns false silently.
bool SoundtreeWindow::ExistingSelected(std::string& member) {
  member = SelectedMember();
  if (member.empty()) return false;
  if (!PathExists(member)) {
    ui_.Error(text::kFileHasBeenDeleted);
    return false;
  }
  return true;
}

bool SoundtreeWindow::OpenSelected() {
  std::string member;
  if (!ExistingSelected(member)) return false;
  emit openRequested(QString::fromStdString(member));
  return true;
}

bool SoundtreeWindow::PlaySelected() {
  std::string member;
  if (!ExistingSelected(member)) return false;
  emit playRequested(QString::fromStdString(member));
  return true;
}

bool SoundtreeWindow::DeleteSelected() {
  const int node = SelectedNode();
  const std::string member = SelectedMember();
  // nodes_ is the table read by the last successful Fill.
  if (node < 0 || member.empty()) return false;
  const NodeEntry& entry = nodes_[static_cast<std::size_t>(node)];
  // Counts used nodes so that the root may go only as the last member, when used is 1.
  int used = 0;
  for (const NodeEntry& e : nodes_)
    used += e.used ? 1 : 0;
  if (node == 0) {
    if (used > 1) {
      ui_.Error(text::kRootNotEmpty);
      return false;
    }
    if (!AskYes(ui_, "delete.root", text::kDeleteRootQuestion)) return false;
  } else if (entry.deleted) {
    ui_.Error(text::kFileHasBeenDeleted);
    return false;
  } else if (!AskYes(ui_, "delete.member", fmt::sprintf(kDeleteMemberQuestion, member))) {
    return false;
  }
  // Sent before any file is removed, so windows that show the member can close first.
  emit deletingMember(QString::fromStdString(member));
  RootAnsweredUserInterface answered(ui_);
  const MemberDeletion deletion = DeleteMember(member, answered);
  // Any other outcome leaves the soundfile in place; the method then refreshes and returns false
  // without treeChanged.
  const bool gone = deletion == MemberDeletion::Removed || deletion == MemberDeletion::KeptAsDeleted ||
                    deletion == MemberDeletion::RootRemoved;
  // With the root gone there is no tree left to show, so the window empties itself and closes
  // instead of calling Fill.
  if (deletion == MemberDeletion::RootRemoved) {
    rows_.clear();
    list_->clear();
    open_ = false;
    info_->clear();
    emit treeChanged();
    close();
    return true;
  }
  // When the member left the tree, the nearest ancestor that stays comes next in line.
  const std::array<NodeEntry, kMaxMembers> before = nodes_;
  Fill(node);
  // Walks up from the deleted node until a node can be selected. Deleting node 5 under 2 under 0:
  // if 5 stays as " (D)", Fill already selected it and the loop does not run; otherwise 2 is
  // tried, then 0, stopping at parent -1.
  for (int up = node; SelectedNode() != up && up >= 0;) {
    up = before[static_cast<std::size_t>(up)].parent;
    if (up >= 0) SelectNode(up);
  }
  if (gone) emit treeChanged();
  return gone;
}

void SoundtreeWindow::StepMark() {
  const int node = SelectedNode();
  if (node < 0) return;
  {
    SoundtreeFile tree;
    // The tree is opened, changed and saved inside this block, so this SoundtreeFile is gone
    // before Fill opens the tree again.
    if (!tree.Open(treePath_, ui_, false)) return;
    NodeEntry& e = tree.nodes[static_cast<std::size_t>(node)];
    // An unused node is left alone, and nothing is refreshed or signalled.
    if (!e.used) return;
    // Marks cycle 0, 1, 2, 3 and back to 0.
    e.mark = static_cast<std::int16_t>((e.mark + 1) % 4);
    if (!tree.Save(ui_)) return;
  }
  Fill(node);
  emit treeChanged();
}

void SoundtreeWindow::keyPressEvent(QKeyEvent* event) {
  // The Delete key runs the same deletion, with the same questions, as the Delete button; other
  // keys go on to QWidget.
  if (event->key() == Qt::Key_Delete) {
    DeleteSelected();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace velt::desk
