#pragma once
// The about box. It is created at start-up; no command of the program opens it.
#include "Forms.h"

class TAboutBox : public TForm {
public:
    TAboutBox();

protected:
    void Click(const std::string& name) override;
};
