/* The message that tests/data/kat.enc encrypts under tests/data/kat.pub,
 * as an initialiser for C and C++ alike. */
#ifndef KOLVANE_TESTS_KAT_MESSAGE_H
#define KOLVANE_TESTS_KAT_MESSAGE_H

#define KOLVANE_KAT_MESSAGE                                       \
    {0x5A, 0x7F, 0x10, 0x35, 0xCE, 0xE3, 0x84, 0x59, 0x72, 0x17, \
     0x28, 0xCD, 0xE6, 0xBB, 0x5C, 0x71, 0x0A, 0x2F, 0xC0, 0xE5}

#endif
