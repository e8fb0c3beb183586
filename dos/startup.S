// Start-up, software-interrupt calls and interrupt entry for the DOS executables.
//
// Memory model (docs/dos-build.md): flat real mode. DOS loads the image at segment L;
// CS, DS, ES, FS, GS and SS all hold L, so a C++ pointer is an offset from the image's
// first byte. The start-up raises the limit of every data segment register to 4 GB, so
// 32-bit offsets reach the whole first megabyte: a DOS block or the frame buffer at a
// linear address A is the pointer A - 16 * L (modulo 2^32, so memory below the image is
// reachable too). CS keeps its 64 KB limit and SS pushes through SP, so code, both
// stacks and (for the compiler's 16-bit displacements) all variables live in the
// image's first 64 KB, which the linker script checks.
//
// The compiled code uses 32-bit registers and addresses with the operand- and
// address-size prefixes of 16-bit mode; calls push 32-bit return addresses.

        .code16

// Layout of the register record that the C++ side fills (dos/registers.h).
        .set REG_EAX, 0
        .set REG_EBX, 4
        .set REG_ECX, 8
        .set REG_EDX, 12
        .set REG_ESI, 16
        .set REG_EDI, 20
        .set REG_DS, 24
        .set REG_ES, 26
        .set REG_FLAGS, 28

        .set EXIT_NO_386, 250
        .set EXIT_VIRTUAL_8086, 251

        .section .text.dos_entry,"ax",@progbits
        .globl dos_entry
// Entered from DOS with CS:IP from the header, DS = ES = the program segment prefix,
// SS:SP at the top of the main stack. Until the processor is known to be a 386, only
// 8086 instructions may run here.
dos_entry:
        movw    %ds, %si                // the program segment prefix, kept for dos_start
        pushw   %cs
        popw    %ds

        // An 8086 or 80186 keeps FLAGS bits 12 to 15 set; an 80286 in real mode keeps
        // them clear; a 386 lets a program change them.
        pushfw
        popw    %ax
        movw    %ax, %cx
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lno_386
        orw     $0xF000, %cx
        pushw   %cx
        popfw
        pushfw
        popw    %ax
        testw   $0xF000, %ax
        jz      .Lno_386
        andw    $0x0FFF, %cx            // back to the flags DOS gave, bits 12 to 15 clear
        pushw   %cx
        popfw

        // The protection-enable bit reads set when a memory manager runs DOS in virtual
        // 8086 mode; segment limits cannot be changed from there.
        smsw    %ax
        testb   $1, %al
        jnz     .Lvirtual_8086

        // The descriptor table's linear address depends on where DOS put us.
        xorl    %eax, %eax
        movw    %cs, %ax
        shll    $4, %eax
        movl    %eax, %ebp              // the image's linear base, for dos_start
        addl    $flat_descriptors, %eax
        movl    %eax, flat_descriptor_pointer + 2

        // Flat real mode: enter protected mode just long enough to load a 4 GB data
        // descriptor into every data segment register, then go back. Real mode keeps the
        // limits when a segment register is loaded again later. CS is never reloaded in
        // protected mode, so this code runs on unchanged.
        cli
        lgdtl   flat_descriptor_pointer
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     .Lprotected             // the 386 wants its prefetch queue flushed
.Lprotected:
        movw    $8, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %fs
        movw    %bx, %gs
        movw    %bx, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     .Lreal
.Lreal:
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %fs
        movw    %ax, %gs
        movw    %ax, %ss
        movl    $main_stack_top, %esp
        sti
        cld

        movzwl  %si, %esi
        pushl   %ebp                    // image base (linear)
        pushl   %esi                    // program segment prefix
        calll   dos_start               // never returns

.Lno_386:
        movw    $no_386_text, %dx
        movw    $no_386_text_end - no_386_text, %cx
        movb    $EXIT_NO_386, %bl
        jmp     .Lrefuse
.Lvirtual_8086:
        movw    $virtual_8086_text, %dx
        movw    $virtual_8086_text_end - virtual_8086_text, %cx
        movb    $EXIT_VIRTUAL_8086, %bl
.Lrefuse:
        pushw   %bx
        movw    $2, %bx                 // standard error: the console even when output is redirected
        movb    $0x40, %ah
        int     $0x21
        popw    %ax
        movb    $0x4C, %ah
        int     $0x21

no_386_text:
        .ascii  "This program needs a 386 or better.\r\n"
no_386_text_end:
virtual_8086_text:
        .ascii  "This program needs the processor in real mode, but a memory manager (EMM386 or\r\n"
        .ascii  "the like) holds it in virtual 8086 mode. Start DOS without it and try again.\r\n"
virtual_8086_text_end:

        .balign 8
// A null descriptor, then data: base 0, limit 0xFFFFF pages, present, ring 0, writable,
// counted in 4 KB pages, 16-bit (so pushes through SS keep using SP).
flat_descriptors:
        .quad   0
        .quad   0x008F92000000FFFF
flat_descriptor_pointer:
        .word   15
        .long   0

// ---------------------------------------------------------------------------------
// Software interrupts with a register record: void name(Registers* record).
// The record's registers go in, and come back with the flags, as the service left them.
// Every 32-bit register and segment register of the caller is kept.
        .macro SOFTWARE_INTERRUPT name, number
        .section .text.\name,"ax",@progbits
        .globl \name
\name:
        pushal                          // 32 bytes
        pushw   %ds
        pushw   %es
        movl    40(%esp), %ebp          // the record; addresses through %ebp use SS
        pushl   %ebp
        movl    REG_EAX(%ebp), %eax
        movl    REG_EBX(%ebp), %ebx
        movl    REG_ECX(%ebp), %ecx
        movl    REG_EDX(%ebp), %edx
        movl    REG_ESI(%ebp), %esi
        movl    REG_EDI(%ebp), %edi
        movw    REG_ES(%ebp), %es
        movw    REG_DS(%ebp), %ds
        int     $\number
        pushfw
        movl    2(%esp), %ebp
        popw    REG_FLAGS(%ebp)
        movl    %eax, REG_EAX(%ebp)
        movl    %ebx, REG_EBX(%ebp)
        movl    %ecx, REG_ECX(%ebp)
        movl    %edx, REG_EDX(%ebp)
        movl    %esi, REG_ESI(%ebp)
        movl    %edi, REG_EDI(%ebp)
        movw    %ds, REG_DS(%ebp)
        movw    %es, REG_ES(%ebp)
        addl    $4, %esp
        popw    %es
        popw    %ds
        popal
        cld
        retl
        .endm

        SOFTWARE_INTERRUPT call_dos, 0x21
        SOFTWARE_INTERRUPT call_video_bios, 0x10

// ---------------------------------------------------------------------------------
// Hardware interrupt entry. The interrupted code may be anything, on any stack (a BIOS
// or DOS routine on its own), so each entry switches to the program's interrupt stack
// before any C++ runs, saves every register at full width, points DS and ES at the
// image and enters the handler with its context. Interrupts stay disabled from entry to
// the IRET, so an entry never nests and one saved stack pointer suffices. The handler
// acknowledges the interrupt controller itself.
        .section .text.interrupt_entries,"ax",@progbits
        .balign 4
interrupted_esp:
        .long   0
interrupted_ss:
        .word   0

        .macro INTERRUPT_ENTRY index
        .balign 4
        .globl interrupt_handler_\index
        .globl interrupt_context_\index
interrupt_handler_\index:
        .long   0
interrupt_context_\index:
        .long   0
        .globl interrupt_entry_\index
interrupt_entry_\index:
        movw    %ss, %cs:interrupted_ss
        movl    %esp, %cs:interrupted_esp
        pushw   %cs
        popw    %ss
        movl    $interrupt_stack_top, %esp
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld
        pushl   %cs:interrupt_context_\index
        calll   *%cs:interrupt_handler_\index
        addl    $4, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        lssl    %cs:interrupted_esp, %esp
        iretw
        .endm

        INTERRUPT_ENTRY 0
        INTERRUPT_ENTRY 1

// Ctrl-Break and Ctrl-C (INT 23h, which DOS raises inside a DOS call). DOS's own answer
// ends the program without a word to it, which would leave a hooked hardware vector
// pointing into freed memory; so while the program has one hooked, the key is ignored
// (an IRET tells DOS to go on), and otherwise DOS's previous handler decides as usual.
        .globl break_entry
        .globl break_previous
        .globl hooked_vectors
        .balign 4
break_previous:
        .word   0, 0                    // offset, segment
hooked_vectors:
        .byte   0
break_entry:
        cmpb    $0, %cs:hooked_vectors
        jne     .Lignore_break
        ljmpw   *%cs:break_previous
.Lignore_break:
        iretw

// ---------------------------------------------------------------------------------
// The memory routines the compiler calls on its own. String instructions with
// 32-bit addresses (ES and DS have the same base); a word at a time for the bulk.
        .section .text.memcpy,"ax",@progbits
        .globl memcpy
memcpy:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        movl    %ecx, %edx
        shrl    $2, %ecx
        rep movsl (%esi), %es:(%edi)
        movl    %edx, %ecx
        andl    $3, %ecx
        rep movsb (%esi), %es:(%edi)
        popl    %edi
        popl    %esi
        retl

        .section .text.memmove,"ax",@progbits
        .globl memmove
memmove:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cmpl    %esi, %edi
        jbe     .Lforward
        leal    -1(%esi,%ecx), %esi     // overlapping upwards: copy from the end
        leal    -1(%edi,%ecx), %edi
        std
        rep movsb (%esi), %es:(%edi)
        cld
        jmp     .Lmoved
.Lforward:
        rep movsb (%esi), %es:(%edi)
.Lmoved:
        popl    %edi
        popl    %esi
        retl

        .section .text.memcmp,"ax",@progbits
        .globl memcmp
memcmp:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %esi
        movl    16(%esp), %edi
        movl    20(%esp), %ecx
        xorl    %eax, %eax
        jecxz   .Lcompared
        repe cmpsb %es:(%edi), (%esi)
        je      .Lcompared
        movzbl  -1(%esi), %eax
        movzbl  %es:-1(%edi), %edx
        subl    %edx, %eax
.Lcompared:
        popl    %edi
        popl    %esi
        retl

        .section .text.memchr,"ax",@progbits
        .globl memchr
memchr:
        pushl   %edi
        movl    8(%esp), %edi
        movzbl  12(%esp), %eax
        movl    16(%esp), %ecx
        jecxz   .Lnot_found
        repne scasb %es:(%edi), %al
        jne     .Lnot_found
        leal    -1(%edi), %eax
        popl    %edi
        retl
.Lnot_found:
        xorl    %eax, %eax
        popl    %edi
        retl

        .section .text.strlen,"ax",@progbits
        .globl strlen
strlen:
        pushl   %edi
        movl    8(%esp), %edi
        movl    %edi, %edx
        xorl    %eax, %eax
        movl    $-1, %ecx
        repne scasb %es:(%edi), %al
        leal    -1(%edi), %eax
        subl    %edx, %eax
        popl    %edi
        retl

        .section .text.memset,"ax",@progbits
        .globl memset
memset:
        pushl   %edi
        movl    8(%esp), %edi
        movzbl  12(%esp), %eax
        movl    16(%esp), %ecx
        pushl   %edi
        imull   $0x01010101, %eax, %eax
        movl    %ecx, %edx
        shrl    $2, %ecx
        rep stosl %eax, %es:(%edi)
        movl    %edx, %ecx
        andl    $3, %ecx
        rep stosb %al, %es:(%edi)
        popl    %eax
        popl    %edi
        retl
