// The soundtree window: the family of a registered soundfile as an indented list, one row per member in
// depth-first order from the root (children in increasing number), the rows joined by lines; " (D)"
// after a member whose soundfile went while it still had children, and one mark per mark step after a
// marked one. The selected member's info is shown beside the list, as `velt info` gives it.
//
// The window offers Open (double click, Enter), Play, Delete (the registry's rules: a member with
// children stays as " (D)", the root goes only as the last member, questions through the
// UserInterface), Mark (steps the member's mark 0 -> 1 -> 2 -> 3 -> 0) and Refresh. The tree is read
// under its lock and brought in line with its folder when the window opens and after every change; the
// lock is not held in between, so tool runs and the command line can change the tree meanwhile (Refresh
// shows what they did). Qt's user-interface thread only.
#pragma once

#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "soundtree/soundtree_file.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace velt {
class UserInterface;
}

namespace velt::desk {

class SoundtreeWindow : public QWidget {
  Q_OBJECT

 public:
  // memberPath: any member of the tree, or its soundtree file; that member is selected.
  SoundtreeWindow(std::string memberPath, UserInterface& ui, QWidget* parent = nullptr);

  // The soundtree file; "" when no tree could be read.
  const std::string& TreePath() const { return treePath_; }
  bool IsOpen() const { return open_; }

  struct Row {
    int node = 0;
    int depth = 0;
    std::vector<bool> lastAtLevel;  // per level 1..depth: whether that level's node is a last child
    std::string text;               // the name, with " (D)" for a deleted member
    int mark = 0;
    bool deleted = false;
    std::string member;  // the member's soundfile
  };
  const std::vector<Row>& Rows() const { return rows_; }

  // The selected member's node number (-1: none) and soundfile.
  int SelectedNode() const;
  std::string SelectedMember() const;
  void SelectNode(int node);
  // The info shown for the selected member.
  QString InfoShown() const;

 public slots:
  // Reads the tree again and brings it in line with its folder.
  void Refresh();
  // False when nothing is selected or its soundfile is gone ("The file has been deleted.").
  bool OpenSelected();
  bool PlaySelected();
  // True when the member's soundfile went (its node may stay as " (D)").
  bool DeleteSelected();
  void StepMark();

 signals:
  void openRequested(QString path);
  void playRequested(QString path);
  // Before a member's files are deleted: close every window that shows it or its detection file.
  void deletingMember(QString path);
  // The tree was changed from this window (a member deleted, a mark stepped).
  void treeChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Fill(int select);
  void ShowInfo();
  bool ExistingSelected(std::string& member);

  std::string startPath_;
  std::string treePath_;
  UserInterface& ui_;
  bool open_ = false;
  std::array<NodeEntry, kMaxMembers> nodes_{};
  std::vector<Row> rows_;

  QListWidget* list_ = nullptr;
  QPlainTextEdit* info_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QPushButton* playButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* markButton_ = nullptr;
};

}  // namespace velt::desk
