#pragma once
// The splash window: the maker's and the product's name while the main
// window is created behind it. Closing it holds the UI thread for 2000 ms.
#include "Forms.h"

#include <vector>

// The splash window's controls by name, in its table's order.
struct TSplashRows : TNoMenuItems {
    enum ControlId : int { Label1, Label2 };
    static const std::vector<TControlSpec> kControls;
};

class TSplash : public TFormOf<TSplashRows> {
public:
    TSplash();
    void FormCreate() override;
    void FormClose() override;
};
