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

using DeviceIdVisitor = bool (*)(const wchar_t* deviceId, void* context);

// 0 when the walk ended (all seen, or stopped by the visitor), -1 on failure.
int walkEntities(IWbemServices* services, DeviceIdVisitor visit, void* context)
{
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    BSTR deviceIdName = SysAllocString(L"DeviceID");
    IEnumWbemClassObject* entities = nullptr;
    int result = -1;
    if (className && deviceIdName &&
        SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &entities)) && entities) {
        constexpr ULONG kBatch = 20;
        IWbemClassObject* batch[kBatch] = {};
        bool stop = false;
        while (!stop) {
            ULONG returned = 0;
            HRESULT hr = entities->Next(10000, kBatch, batch, &returned);
            if (FAILED(hr)) {
                break;
            }
            for (ULONG i = 0; i < returned && i < kBatch; ++i) {
                VARIANT var;
                VariantInit(&var);
                if (!stop && SUCCEEDED(batch[i]->Get(deviceIdName, 0, &var, nullptr, nullptr)) &&
                    var.vt == VT_BSTR && var.bstrVal) {
                    stop = visit(var.bstrVal, context);
                }
                VariantClear(&var);
                release(batch[i]);
            }
            if (hr != WBEM_S_NO_ERROR || returned < kBatch) {
                result = 0;
                break;
            }
        }
        if (stop) {
            result = 0;
        }
    }
    release(entities);
    SysFreeString(deviceIdName);
    SysFreeString(className);
    return result;
}

int walkWmi(DeviceIdVisitor visit, void* context)
{
    IWbemLocator* locator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator))) ||
        !locator) {
        return -1;
    }
    int result = -1;
    BSTR nameSpace = SysAllocString(L"\\\\.\\root\\cimv2");
    IWbemServices* services = nullptr;
    if (nameSpace &&
        SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                         &services)) &&
        services &&
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_NONE, nullptr,
                                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                    EOAC_NONE))) {
        result = walkEntities(services, visit, context);
    }
    release(services);
    SysFreeString(nameSpace);
    release(locator);
    return result;
}

} // namespace

int forEachPnpDeviceId(DeviceIdVisitor visit, void* context)
{
    HRESULT init = CoInitialize(nullptr);
    int result = walkWmi(visit, context);
    // Only a call that initialised COM itself gives it back.
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    return result;
}

bool isXInputDevice(const GUID& product)
{
    struct Search {
        uint32_t product;
        bool found;
    } search{product.Data1, false};
    forEachPnpDeviceId(
        [](const wchar_t* id, void* context) {
            auto* s = static_cast<Search*>(context);
            uint32_t word = 0;
            s->found = xinputProductOfDeviceId(id, &word) && word == s->product;
            return s->found;
        },
        &search);
    return search.found;
}
