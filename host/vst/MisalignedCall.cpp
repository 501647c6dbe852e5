#include "MisalignedCall.h"

#if defined(__i386__)
// A well-aligned caller leaves the first argument on a 16-byte boundary;
// this one puts it at boundary + skew. Return values (eax, st0) pass through
// untouched.
__asm__(
    ".text\n"
    ".globl brimMisalignedCall\n"
    "brimMisalignedCall:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 16(%ebp), %ecx\n"
    "  leal 0(,%ecx,4), %eax\n"
    "  movl %esp, %edx\n"
    "  subl %eax, %edx\n"
    "  subl $16, %edx\n"
    "  andl $-16, %edx\n"
    "  addl 20(%ebp), %edx\n"
    "  movl %edx, %esp\n"
    "  movl %edx, %edi\n"
    "  movl 12(%ebp), %esi\n"
    "  cld\n"
    "  rep movsl\n"
    "  movl 8(%ebp), %eax\n"
    "  call *%eax\n"
    "  leal -8(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n"
    ".globl brimStackProbe\n"
    "brimStackProbe:\n"
    "  leal 4(%esp), %eax\n"
    "  andl $15, %eax\n"
    "  ret\n");
#endif
