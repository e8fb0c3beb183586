/* The DOS executable: a 32-byte MZ header, then the load image, which DOS places at
 * the program segment prefix + 0x10 paragraphs and which is linked at offset 0 (every
 * segment register holds the image's segment, see startup.S). The header asks for no
 * relocations: CS and SS are relative to the load segment, which DOS adds itself.
 *
 * Image layout, all offsets from the image's first byte:
 *   0                 main stack (grows down from main_stack_top)
 *   main_stack_top    interrupt stack (grows down from interrupt_stack_top)
 *   ...               code, variables, read-only data and constructors (from the file)
 *   loaded_end        the arena of operator new (not in the file: the header's minimum
 *                     allocation)
 *   image_end
 * The stacks come first because real-mode pushes wrap SP at 64 KB and CS reaches only
 * 64 KB: both stacks and all code must lie below offset 0x10000.
 */

ENTRY(dos_entry)

/* Stack sizes and extra room for operator new; an executable may ask for other sizes
 * with --defsym=main_stack_wanted=... and the like. The arena of operator new, after the
 * file's image, is that room plus whatever arrays the executable puts in .heap_arena. */
main_stack_bytes = DEFINED(main_stack_wanted) ? main_stack_wanted : 0x2000;
interrupt_stack_bytes = DEFINED(interrupt_stack_wanted) ? interrupt_stack_wanted : 0x800;
heap_bytes = DEFINED(heap_wanted) ? heap_wanted : 0;


/* The program's own DOS block, from its segment prefix: the intro cuts it to 0x4000
 * paragraphs at start, so the prefix, the image and its zeroed data must fit in it. */
program_block_bytes = 0x40000;
psp_bytes = 0x100;
header_bytes = 32;

SECTIONS
{
  .mz_header 0x80000000 : AT(0)
  {
    SHORT(0x5A4D)                                      /* "MZ" */
    SHORT((header_bytes + loaded_end) % 512)           /* bytes in the last 512-byte page */
    SHORT((header_bytes + loaded_end + 511) / 512)     /* pages in the file, the last one partly */
    SHORT(0)                                           /* relocation entries */
    SHORT(header_bytes / 16)                           /* header size in paragraphs */
    SHORT((image_end - loaded_end + 15) / 16)          /* paragraphs needed beyond the file */
    SHORT(0xFFFF)                                      /* paragraphs wanted: all there is */
    SHORT(0)                                           /* SS, relative to the load segment */
    SHORT(main_stack_top)                              /* SP */
    SHORT(0)                                           /* checksum, unused by DOS */
    SHORT(dos_entry)                                   /* IP */
    SHORT(0)                                           /* CS, relative to the load segment */
    SHORT(header_bytes)                                /* relocation table offset (empty) */
    SHORT(0)                                           /* overlay number */
    LONG(0)                                            /* up to a whole paragraph */
  }

  .image 0 : AT(header_bytes)
  {
    main_stack_bottom = .;
    . += main_stack_bytes;
    main_stack_top = .;
    . += interrupt_stack_bytes;
    interrupt_stack_top = .;
    KEEP(*(.text.dos_entry))
    *(.text.interrupt_entries)
    *(.text .text.*)
    code_end = .;
    /* The compiler reaches a variable at a fixed address with a 16-bit displacement, so
     * every variable must lie below 64 KB as well: zero-initialised ones are kept in the
     * file here (as zeros) rather than after it. */
    *(.data .data.*)
    *(.bss .bss.* COMMON)
    variables_end = .;
    *(.rodata .rodata.*)
    . = ALIGN(4);
    init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    init_array_end = .;
    . = ALIGN(16);
    loaded_end = .;
  }

  .heap (NOLOAD) : ALIGN(16)
  {
    heap_start = .;
    KEEP(*(.heap_arena))
    . += heap_bytes;
    heap_end = .;
    . = ALIGN(16);
    image_end = .;
  }

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}

ASSERT(variables_end <= 0x10000,
       "DOS executable: stacks, code and variables do not fit in the first 64 KB of the image")
ASSERT(psp_bytes + image_end <= program_block_bytes,
       "DOS executable: the image does not fit in the program's 256 KB block")
