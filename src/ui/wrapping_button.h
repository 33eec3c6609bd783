// A push button whose caption breaks into several lines when it does not fit in
// one, like the window's tall command buttons ("EXTRACT ALL AS RAW").
#pragma once

#include <QPushButton>

namespace sarkvane {

class WrappingButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace sarkvane
