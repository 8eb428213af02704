#pragma once
// The splash window: the maker's and the product's name while the main
// window is created behind it. Closing it holds the UI thread for 2000 ms.
#include "Forms.h"

class TSplash : public TForm {
public:
    TSplash();
    void FormCreate() override;
    void FormClose() override;
};
