// The exports of OzvikExt.dll: the two a COM in-process server needs. The
// installer writes the registration itself, so there is no
// DllRegisterServer.
#include "ContextMenu.h"

namespace {

TContextMenuFactory g_factory;

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, kContextMenuClsid))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow()
{
    return LiveModuleReferences() == 0 ? S_OK : S_FALSE;
}
