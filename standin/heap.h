#pragma once
// The service handles large messages many times a second (a message of
// 64 KiB or 1 MiB passes through several buffers of its size). The C heap
// would hand such memory back to the system whenever it is freed, and
// every new buffer would then fault its pages in again, which costs more
// than the copies themselves. Called once at start-up, before any thread.
namespace standin {

void keepFreedMemory();

} // namespace standin
