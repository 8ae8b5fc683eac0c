#include <QApplication>

#include <gtest/gtest.h>

#include "quillmoor/qt/run_gui.h"

// The main of every journey test executable: one application for all the
// journeys of the process, set up as the program sets up its own.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  quillmoor::qt::configure_application(app);
  return RUN_ALL_TESTS();
}
