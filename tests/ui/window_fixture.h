// The fixture of the window's offscreen tests: a shown Form1 whose prompts are
// scripted, remembering no settings, and a temporary folder for its files.
#pragma once

#include <gtest/gtest.h>

#include <QListView>
#include <QString>
#include <QTest>
#include <memory>

#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "ui/form1.h"
#include "ui/window_test_support.h"

namespace sarkvane::testing {

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetWindowSettings();
    form_ = NewWindow();
  }

  std::unique_ptr<Form1> NewWindow() {
    auto form = std::make_unique<Form1>(WindowPrompts{&dialogs_, &messages_});
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  template <typename Widget>
  Widget* Child(const char* name) const {
    auto* widget = form_->findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) ADD_FAILURE() << "no control " << name;
    return widget;
  }

  QListView* List() const { return Child<QListView>("List1"); }

  TempFolder temp_;
  ScriptedDialogs dialogs_;
  ScriptedMessageBoxes messages_;
  std::unique_ptr<Form1> form_;
};

}  // namespace sarkvane::testing
