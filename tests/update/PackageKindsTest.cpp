// The two kinds' records, which the settings store keeps across versions and
// which the installer and the updater both write, and their check stamps.
#include "PackageKinds.h"

#include <gtest/gtest.h>

TEST(PackageKinds, RecordsKeepTheirNames)
{
    struct Case {
        // A reference, so each row checks the kind object itself and not a copy of it.
        const PackageKind& kind;
        const char *name, *installed, *checkStamp, *sequence;
        PackageDestination destination;
    };
    const Case cases[] = {
        {kEnginePackage, "engine", "CurrZip", "Z6Check", "Z6Seq", PackageDestination::EngineFolder},
        {kProgramPackage, "program", "CurrOz", "OzCheck", "OzSeq", PackageDestination::FreshUpdateFolder},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.kind.name, c.name);
        EXPECT_STREQ(c.kind.installedValue, c.installed) << c.name;
        EXPECT_STREQ(c.kind.checkStampValue, c.checkStamp) << c.name;
        EXPECT_STREQ(c.kind.sequenceValue, c.sequence) << c.name;
        EXPECT_EQ(c.kind.destination, c.destination) << c.name;
    }
}

TEST(PackageKinds, TheProgramIsStampedWithTheDayAndTheEngineWithTheTimeToo)
{
    const TimeStampFormat english{"M/d/yyyy", "h:mm:ss tt", "AM", "PM"};
    const DateTime moment{2026, 12, 14, 15, 5, 9};
    // Both stamps come from the same moment, so only the kind decides whether the time follows.
    // Hour 15 becomes 3 with PM through the h and tt of the format, while minutes and seconds keep
    // two digits, 05:09.
    EXPECT_EQ(CheckStampText(kProgramPackage, moment, english), "12/14/2026");
    EXPECT_EQ(CheckStampText(kEnginePackage, moment, english), "12/14/2026 3:05:09 PM");
}
