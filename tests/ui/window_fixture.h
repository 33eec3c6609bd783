// The fixture of the window's offscreen tests: a shown Form1 whose prompts are
// scripted, remembering no settings, and a temporary folder for its files.
#pragma once

#include <gtest/gtest.h>

#include <QListView>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <filesystem>
#include <memory>

#include "sample_archive.h"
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

// The same with the demo set in a folder of its own, opened by OPEN as its
// user would, the cache question answered Yes.
class DemoSetWindowFixture : public WindowFixture {
 protected:
  void SetUp() override {
    sample::WriteSampleArchive(set_);
    WindowFixture::SetUp();
    dialogs_.folders.push_back(set_);
    messages_.answers.push_back(Answer::kYes);  // the cache question
    Child<QPushButton>("Command1")->click();
    ASSERT_EQ(form_->index().count(), 11);
  }

  std::filesystem::path set_ = temp_.Subfolder("demo set");
};

}  // namespace sarkvane::testing
