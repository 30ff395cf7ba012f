// The COM server seen through the DLL's exports: object count, class and interface refusals,
// reference counts, aggregation and server locks.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "server/class_id.h"
#include "support/com_ptr.h"
#include "support/dll_under_test.h"

namespace {

const IID SomeOtherInterface = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
void* const Garbage = reinterpret_cast<void*>(static_cast<ULONG_PTR>(0xDEADBEEF));

TEST(ClassObject, UnloadIsAllowedOnlyWhileNoObjectLives) {
    EXPECT_EQ(S_OK, CallDllCanUnloadNow());
    {
        ComPtr<IClassFactory> first, second;
        ASSERT_EQ(S_OK, CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, first.OutVoid()));
        ASSERT_EQ(S_OK, CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, second.OutVoid()));
        EXPECT_NE(first.Get(), second.Get()) << "class objects are neither cached nor shared";
        EXPECT_EQ(S_FALSE, CallDllCanUnloadNow());

        ComPtr<IShellExtInit> object;
        ASSERT_EQ(S_OK, first->CreateInstance(nullptr, IID_IShellExtInit, object.OutVoid()));
        first.Reset();
        second.Reset();
        EXPECT_EQ(S_FALSE, CallDllCanUnloadNow()) << "the extension object lives on without its factory";
    }
    EXPECT_EQ(S_OK, CallDllCanUnloadNow());
}

TEST(ClassObject, RefusalsNullTheOutPointerAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        const CLSID& classId;
        const IID& interfaceId;
        HRESULT expected;
    } cases[] = {
        {"another class", SomeOtherInterface, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"another class, IUnknown", IID_IClassFactory, IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
        {"the class, IShellExtInit", ExtensionClassId, IID_IShellExtInit, E_NOINTERFACE},
        {"the class, an unknown interface", ExtensionClassId, SomeOtherInterface, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = Garbage;
        EXPECT_EQ(c.expected, CallDllGetClassObject(c.classId, c.interfaceId, &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(S_OK, CallDllCanUnloadNow());
    }
}

TEST(ClassObject, CountsReferencesAndAnswersForItsTwoInterfaces) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, CallDllGetClassObject(ExtensionClassId, IID_IUnknown, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(2u, factory->AddRef());
    EXPECT_EQ(1u, factory->Release());

    void* asUnknown = nullptr;
    void* asFactory = nullptr;
    ASSERT_EQ(S_OK, factory->QueryInterface(IID_IUnknown, &asUnknown));
    ASSERT_EQ(S_OK, factory->QueryInterface(IID_IClassFactory, &asFactory));
    EXPECT_EQ(asUnknown, asFactory);
    EXPECT_EQ(static_cast<void*>(factory), asFactory);
    EXPECT_EQ(2u, factory->Release());
    EXPECT_EQ(1u, factory->Release());

    void* refused = Garbage;
    EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_IShellExtInit, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(2u, factory->AddRef()) << "a refused QueryInterface changes no count";
    factory->Release();

    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(S_OK, CallDllCanUnloadNow());
}

TEST(ClassObject, CreateInstanceRefusesAggregationAndUnknownInterfaces) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, factory.OutVoid()));
    ComPtr<IUnknown> outer;
    ASSERT_EQ(S_OK, factory->QueryInterface(IID_IUnknown, outer.OutVoid()));

    struct Case {
        const char* name;
        IUnknown* outer;
        const IID& interfaceId;
        HRESULT expected;
    } cases[] = {
        {"aggregation asking IUnknown", outer.Get(), IID_IUnknown, CLASS_E_NOAGGREGATION},
        {"aggregation asking IContextMenu", outer.Get(), IID_IContextMenu, CLASS_E_NOAGGREGATION},
        {"an interface it lacks", nullptr, IID_IClassFactory, E_NOINTERFACE},
        {"an unknown interface", nullptr, SomeOtherInterface, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = Garbage;
        EXPECT_EQ(c.expected, factory->CreateInstance(c.outer, c.interfaceId, &out));
        EXPECT_EQ(nullptr, out);
    }
    outer.Reset();
    factory.Reset();
    EXPECT_EQ(S_OK, CallDllCanUnloadNow()) << "a refused object is destroyed at once";
}

TEST(ExtensionObject, ServesBothFacesOverOneReferenceCount) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, factory.OutVoid()));
    IContextMenu* menu = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu)));
    factory.Reset();

    IShellExtInit* init = nullptr;
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)));
    ASSERT_EQ(S_OK, menu->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(static_cast<void*>(init), static_cast<void*>(unknown)) << "IUnknown is the primary face";
    EXPECT_NE(static_cast<void*>(init), static_cast<void*>(menu));

    void* refused = Garbage;
    EXPECT_EQ(E_NOINTERFACE, init->QueryInterface(IID_IClassFactory, &refused));
    EXPECT_EQ(nullptr, refused);

    EXPECT_EQ(4u, init->AddRef()) << "one count for both faces";
    EXPECT_EQ(3u, menu->Release());
    EXPECT_EQ(2u, unknown->Release());
    EXPECT_EQ(1u, init->Release());
    EXPECT_EQ(S_FALSE, CallDllCanUnloadNow());
    EXPECT_EQ(0u, menu->Release());
    EXPECT_EQ(S_OK, CallDllCanUnloadNow());
}

TEST(ClassObject, LockServerDoesNotHoldTheModule) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory->Release();
    EXPECT_EQ(S_OK, CallDllCanUnloadNow());
    ASSERT_EQ(S_OK, CallDllGetClassObject(ExtensionClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE)) << "an unlock without a lock is harmless";
    factory->Release();
    EXPECT_EQ(S_OK, CallDllCanUnloadNow());
}

}  // namespace
