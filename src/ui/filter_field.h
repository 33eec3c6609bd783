// The filter field laid over the top of List1: hidden until the user asks to
// find a texture. Esc asks to close it; Down, Up and Enter hand the keyboard
// back to the list, where the arrows move the selection among the matches.
#pragma once

#include <QLineEdit>

namespace sarkvane {

class TextureListView;

class FilterField : public QLineEdit {
  Q_OBJECT

 public:
  // Made inside list, over its top; list reserves the room while it is shown.
  explicit FilterField(TextureListView* list);

  // Shows the field holding text (appended to what it holds when append) with
  // the keyboard in it.
  void Open(const QString& text, bool append);
  // Empties and hides the field; the keyboard goes back to the list.
  void Close();

 signals:
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Place();

  TextureListView* list_;
};

}  // namespace sarkvane
