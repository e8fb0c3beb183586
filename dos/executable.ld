/* The DOS executable: a 32-byte MZ header, then the load image, which DOS places at
 * the program segment prefix + 0x10 paragraphs and which is linked at offset 0 (every
 * segment register holds the image's segment, see startup.S). The header asks for no
 * relocations: CS and SS are relative to the load segment, which DOS adds itself.
 *
 * Image layout, all offsets from the image's first byte:
 *   0                 main stack (grows down from main_stack_top)
 *   main_stack_top    interrupt stack (grows down from interrupt_stack_top)
 *   ...               code, then read-only data, data and constructors (from the file)
 *   loaded_end        zeroed data (not in the file; the header's minimum allocation)
 *   image_end
 * The stacks come first because real-mode pushes wrap SP at 64 KB and CS reaches only
 * 64 KB: both stacks and all code must lie below offset 0x10000.
 */

ENTRY(dos_entry)

/* Stack sizes; a program may give its own with --defsym. */
PROVIDE(main_stack_bytes = 0x3000);
PROVIDE(interrupt_stack_bytes = 0x1000);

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
    . += main_stack_bytes;
    main_stack_top = .;
    . += interrupt_stack_bytes;
    interrupt_stack_top = .;
    KEEP(*(.text.dos_entry))
    *(.text.interrupt_entries)
    *(.text .text.*)
    code_end = .;
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    init_array_end = .;
    . = ALIGN(16);
    loaded_end = .;
  }

  .bss (NOLOAD) : ALIGN(16)
  {
    bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    bss_end = .;
    image_end = .;
  }

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}

ASSERT(code_end <= 0x10000,
       "DOS executable: code and stacks do not fit in the first 64 KB of the image")
ASSERT(psp_bytes + image_end <= program_block_bytes,
       "DOS executable: the image does not fit in the program's 256 KB block")
