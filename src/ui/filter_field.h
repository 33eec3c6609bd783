// The filter field laid over the top of List1: hidden until the user asks to
// find a texture. Esc asks to close it; Enter asks to open the viewer; Down
// and Up hand the keyboard back to the list, where the arrows move the
// selection among the matches.
#pragma once

#include <QLineEdit>

namespace sarkvane {

class TextureListView;

class FilterField : public QLineEdit {
  Q_OBJECT

 public:
  // Made inside list, over its top; list reserves the room while it is shown.
  explicit FilterField(TextureListView* list);

  // Shows the field with typed appended to what it holds, the cursor after it,
  // and the keyboard in it: every key typed into the list lands in the query.
  void Type(const QString& typed);
  // Shows the field with the keyboard in it and its text selected, so that
  // what is typed next replaces the query; the query itself stays.
  void Focus();
  // Empties and hides the field; the keyboard goes back to the list.
  void Close();
  // Lays the field out again over the list's top (after the list was resized).
  void Place();

 signals:
  void closeRequested();
  void openRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Show();

  TextureListView* list_;
};

}  // namespace sarkvane
