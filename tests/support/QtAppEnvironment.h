#pragma once
// One QApplication for a whole GoogleTest program.
#include <gtest/gtest.h>

#include <QApplication>

namespace testsupport {

// One QApplication for the whole test program, made before the first test
// and destroyed after the last.
class QtAppEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

  private:
    QApplication* app_ = nullptr;
};

}  // namespace testsupport
