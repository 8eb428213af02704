#pragma once
// The about box. It is created at start-up; no command of the program opens it.
#include "Forms.h"

#include <vector>

// The about box's controls by name, in its table's order.
struct TAboutBoxRows : TNoMenuItems {
    enum ControlId : int { Panel1, ProgramIcon, ProductName, Version, Copyright, Comments, OKButton };
    static const std::vector<TControlSpec> kControls;
};

class TAboutBox : public TFormOf<TAboutBoxRows> {
public:
    TAboutBox();

protected:
    void Click(ControlId id) override;
};
