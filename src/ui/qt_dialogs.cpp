/*
 * Sets up the folder, open and save prompts and runs them through one helper, which returns an
 * empty path for a cancelled prompt. Each call makes a fresh dialog, so what carries over lives in
 * the members. The open and save prompts both record the folder of the chosen file, and the next
 * open prompt starts there.
 */
#include "ui/qt_dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <vector>

#include "ui/ui_text.h"

namespace sarkvane {
namespace {

// The chosen path, or an empty one when the prompt was cancelled.
std::filesystem::path RunPrompt(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return ToPath(dialog.selectedFiles().constFirst());
}

// Puts label above everything the non-native dialog lays out in its grid.
void PutAboveTheTree(QFileDialog& dialog, QLabel* label) {
  // The non-native dialog keeps its widgets in a grid; with another layout the label is not placed
  // and the dialog still works.
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (grid == nullptr) return;
  struct Cell {
    QLayoutItem* item;
    int row, column, rows, columns;
  };
  std::vector<Cell> cells;
  // QGridLayout cannot insert a row, so all items are taken out and put back one row lower. Taking
  // item 0 moves the next one to index 0, and its cell has to be read first, while the grid still
  // knows it.
  while (grid->count() > 0) {
    Cell cell{};
    grid->getItemPosition(0, &cell.row, &cell.column, &cell.rows, &cell.columns);
    cell.item = grid->takeAt(0);
    cells.push_back(cell);
  }
  // A column span of -1 reaches to the grid's last column.
  grid->addWidget(label, 0, 0, 1, -1);
  for (const Cell& cell : cells) {
    grid->addItem(cell.item, cell.row + 1, cell.column, cell.rows, cell.columns);
  }
}

}  // namespace

// "DDS" gives "DDS File (*.DDS *.dds)".
QString OpenPromptFilter(std::string_view kind) {
  const QString word = ToDisplayText(kind);
  return QStringLiteral("%1 File (*.%1 *.%2)").arg(word, word.toLower());
}

std::filesystem::path QtDialogs::BrowseForFolder(const std::filesystem::path& initialPath) {
  QFileDialog dialog(owner_, folderTitle_, ToQString(initialPath));
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // before the layout is taken apart
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  auto* sentence = new QLabel(FolderPromptTitle(), &dialog);
  sentence->setObjectName(QStringLiteral("folderPromptSentence"));
  PutAboveTheTree(dialog, sentence);
  return RunPrompt(dialog);
}

QString SavePromptFilterFor(std::string_view proposedName) {
  const std::size_t dot = proposedName.rfind('.');
  // "wall" and "wall." have no extension to offer and get the DDS filter; "wall.tga" goes on with
  // "tga" and gives "TGA File (*.tga)".
  if (dot == std::string_view::npos || dot + 1 == proposedName.size()) return SavePromptFilter();
  const QString extension = ToDisplayText(proposedName.substr(dot + 1)).toLower();
  return QStringLiteral("%1 File (*.%2)").arg(extension.toUpper(), extension);
}

std::filesystem::path QtDialogs::OpenFileOfType(std::string_view kind) {
  QFileDialog dialog(owner_,
                     openSubject_.isEmpty() ? OpenPromptTitle() : OpenPromptTitleFor(openSubject_));
  // The subject serves one prompt only: the title above already holds its text, and the next
  // prompt is plain unless a subject is set again.
  openSubject_.clear();
  QStringList filters{OpenPromptFilter(kind)};
  // Prepended because the dialog starts with its first filter selected.
  if (kind == "DDS" || kind == "TGA") filters.prepend(PicturePromptFilter());
  dialog.setNameFilters(filters);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(ToDisplayText(kind).toLower());
  if (!lastChosenFolder_.empty()) dialog.setDirectory(ToQString(lastChosenFolder_));
  std::filesystem::path chosen = RunPrompt(dialog);
  // A cancelled prompt leaves the remembered folder as it was.
  if (!chosen.empty()) lastChosenFolder_ = chosen.parent_path();
  return chosen;
}

std::filesystem::path QtDialogs::SaveDdsFileAs(std::string_view proposedName) {
  while (!proposedName.empty() && proposedName.back() == ' ') proposedName.remove_suffix(1);
  QFileDialog dialog(owner_, SavePromptTitle());
  dialog.setNameFilters({SavePromptFilterFor(proposedName), PngPromptFilter()});
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The save prompt starts in the folder set from outside, not in lastChosenFolder_, which it only
  // updates below for the open prompt.
  if (!saveFolder_.empty()) dialog.setDirectory(ToQString(saveFolder_));
  dialog.selectFile(ToDisplayText(proposedName));
  std::filesystem::path chosen = RunPrompt(dialog);
  if (!chosen.empty() && dialog.selectedNameFilter() == PngPromptFilter() &&
      chosen.extension() != ".png") {
    chosen.replace_extension(".png");
  }
  if (!chosen.empty()) lastChosenFolder_ = chosen.parent_path();
  return chosen;
}

}  // namespace sarkvane
