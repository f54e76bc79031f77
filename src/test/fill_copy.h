#ifndef QUILLAVERDIN_TEST_FILL_COPY_H
#define QUILLAVERDIN_TEST_FILL_COPY_H

// Copies one block from the pool into the fill buffer. Only the device
// reads the fill buffer again, so where the processor can store past its
// cache this does, which halves the cost of the copy. destination is
// 16-byte aligned; source need not be. CMake picks the implementation.
void copy_block_for_device(unsigned char* destination,
                           const unsigned char* source);

#endif  // QUILLAVERDIN_TEST_FILL_COPY_H
