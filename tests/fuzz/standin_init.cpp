// Init requests into the stand-in's reader, binary and text form: an accepted
// request keeps its fields inside the input, and its custom data, written
// again, is exactly the body the request ended with.

#include "fuzz_support.h"

#include "common/serial_support.h"
#include "init_reader.h"
#include "nimbra/nimbra_support.h"

using namespace nimbratest;

void fuzzSeeds(FuzzSeeds& seeds)
{
    const Object customs[] = {Object(), Common::ValueObject<int>(5),
                              Common::ValueObject<JString>(JString(L"a token"))};
    // The first finding: a string whose last byte is no UTF-8, which reads
    // as a replacement character and so is written back longer.
    const std::string odd = "POST /?init=&app=a&clientversion=5.0.6.0&protocol=CvBinaryV18&sid=17 "
                            "HTTP/1.1\r\nHost: 127.0.0.1:5055\r\nContent-Length: 9\r\n\r\n"
                            "\x07\x07a toke\x8f";
    seeds.add("invalid_utf8_string", FuzzBytes(odd.begin(), odd.end()));
    int n = 0;
    for (nByte protocol :
         {Common::SerializationProtocol::COMPACT, Common::SerializationProtocol::CLASSIC}) {
        for (const Object& custom : customs) {
            PeerRig rig(protocol);
            rig.network.ipv6 = n % 2 == 1;
            rig.peer->connect(L"127.0.0.1:5055", L"fuzz-app", custom);
            rig.peer->serviceBasic();
            const Bytes init = bytesOf(rig.peer->getInitRequest());
            seeds.add("init_" + std::to_string(n++), FuzzBytes(init.begin(), init.end()));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    standin::InitRequest init;
    std::string error;
    if (!standin::readInitRequest(data, size, init, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(init.serializationProtocol <= 1);
    if (!init.textForm) {
        FUZZ_CHECK(size == 41 && init.appId.size() <= 32);
        FUZZ_CHECK(init.customData.getType() == Common::TypeCode::NULL_TYPE);
        return 0;
    }
    FUZZ_CHECK(init.appId.size() < size && init.clientVersion.size() < size);
    // The custom data, written again and read again, is the same value and
    // takes every byte written: what a role relays stays whole.
    if (init.customData.getType() != Common::TypeCode::NULL_TYPE) {
        bool written = false;
        const Bytes again =
            serialtest::encode(init.customData, init.serializationProtocol, true, &written);
        if (written) {
            Common::Deserializer back(again.data(), unsigned(again.size()),
                                      init.serializationProtocol);
            Object second;
            FUZZ_CHECK(back.pop(second));
            FUZZ_CHECK(back.getImplementation().getPosition() == again.size());
            FUZZ_CHECK(serialtest::describe(second) == serialtest::describe(init.customData));
        }
    }
    return 0;
}
