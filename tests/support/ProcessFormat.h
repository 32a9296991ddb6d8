#pragma once

#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

// Runs a test under the process format that the utility object sets at
// start-up (decimal ",", thousands ".", dates dd.mm.yyyy) and restores the
// previous format and the real clock afterwards.
class TurkishProcessFormat : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = rtl::FormatSettings();
        rtl::TFormatSettings& fs = rtl::FormatSettings();
        fs.DecimalSeparator = u',';
        fs.ThousandSeparator = u'.';
        fs.DateSeparator = u'.';
        fs.TimeSeparator = u':';
        fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    }
    void TearDown() override {
        rtl::FormatSettings() = saved_;
        rtl::SetClock(nullptr);
    }

  private:
    rtl::TFormatSettings saved_;
};
