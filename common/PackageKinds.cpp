#include "PackageKinds.h"

std::string CheckStampText(const PackageKind& kind, const DateTime& moment, const TimeStampFormat& format)
{
    return kind.checkStampFormat == StampFormat::ShortDate ? FormatShortDate(moment, format)
                                                           : FormatDateTimeText(moment, format);
}
