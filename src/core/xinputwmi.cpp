// Tells XInput pads among DirectInput game controllers: the system lists an
// XInput pad's device id with "IG_", and its vendor and product ids give the
// first word of the DirectInput product GUID. Such a pad is read through
// XInput only, so it is not counted twice.
#include "core/input.h"

#include <oleauto.h>
#include <wbemidl.h>

#include <cwchar>

namespace {

template <typename T> void release(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The hexadecimal number after `tag` in `id`; 0 when there is none.
unsigned idNumber(const wchar_t* id, const wchar_t* tag)
{
    const wchar_t* at = wcsstr(id, tag);
    unsigned value = 0;
    if (!at || swscanf(at + wcslen(tag), L"%4X", &value) != 1) {
        return 0;
    }
    return value;
}

// Whether one Win32_PNPEntity is the XInput pad with this product word.
bool entityMatches(IWbemClassObject* entity, BSTR deviceIdName, DWORD productWord)
{
    VARIANT var;
    VariantInit(&var);
    uint32_t product = 0;
    bool match = SUCCEEDED(entity->Get(deviceIdName, 0, &var, nullptr, nullptr)) &&
                 var.vt == VT_BSTR && var.bstrVal &&
                 xinputProductOfDeviceId(var.bstrVal, &product) && product == productWord;
    VariantClear(&var);
    return match;
}

} // namespace

bool xinputProductOfDeviceId(const wchar_t* deviceId, uint32_t* product)
{
    if (!deviceId || !wcsstr(deviceId, L"IG_")) {
        return false;
    }
    uint32_t vid = idNumber(deviceId, L"VID_");
    uint32_t pid = idNumber(deviceId, L"PID_");
    *product = (pid << 16) | vid;
    return true;
}

namespace {

bool searchEntities(IWbemServices* services, DWORD productWord)
{
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    BSTR deviceIdName = SysAllocString(L"DeviceID");
    IEnumWbemClassObject* entities = nullptr;
    bool found = false;
    if (className && deviceIdName &&
        SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &entities)) && entities) {
        constexpr ULONG kBatch = 20;
        IWbemClassObject* batch[kBatch] = {};
        for (;;) {
            ULONG returned = 0;
            HRESULT hr = entities->Next(10000, kBatch, batch, &returned);
            if (FAILED(hr) || returned == 0) {
                break;
            }
            for (ULONG i = 0; i < returned && i < kBatch; ++i) {
                if (!found && entityMatches(batch[i], deviceIdName, productWord)) {
                    found = true;
                }
                release(batch[i]);
            }
            if (found || hr != WBEM_S_NO_ERROR) {
                break;
            }
        }
    }
    release(entities);
    SysFreeString(deviceIdName);
    SysFreeString(className);
    return found;
}

bool searchWmi(DWORD productWord)
{
    IWbemLocator* locator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator))) ||
        !locator) {
        return false;
    }
    bool found = false;
    BSTR nameSpace = SysAllocString(L"\\\\.\\root\\cimv2");
    IWbemServices* services = nullptr;
    if (nameSpace &&
        SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                         &services)) &&
        services &&
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_NONE, nullptr,
                                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                    EOAC_NONE))) {
        found = searchEntities(services, productWord);
    }
    release(services);
    SysFreeString(nameSpace);
    release(locator);
    return found;
}

} // namespace

bool isXInputDevice(const GUID& product)
{
    HRESULT init = CoInitialize(nullptr);
    bool found = searchWmi(product.Data1);
    // Only a call that initialised COM itself gives it back.
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    return found;
}
