/* Link script of the DOS viewer: an MZ executable of one segment.
 *
 * Addresses are offsets in the program's segment, which starts at the PSP: the PSP takes
 * 0000h-00FFh, the load image (code, read-only data, data) begins at 0100h, and behind it
 * lie the zeroed globals, the 16384-byte stack and then the first paragraph of the heap.
 * The MZ header declares exactly the load image, so DOS loads only that and the pages
 * behind it in the file stay on disk; its minimum allocation covers globals and stack. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_BYTES = 16384;
HEADER_BYTES = 32;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__file_bytes % 512)                       /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)               /* 512-byte pages */
    SHORT(0)                                        /* relocations */
    SHORT(HEADER_BYTES / 16)                        /* header paragraphs */
    SHORT(__min_paragraphs)                         /* minimum extra paragraphs */
    SHORT(0xFFFF)                                   /* maximum: all DOS has */
    SHORT(0xFFF0)                                   /* SS: the PSP's segment */
    SHORT(__stack_top)                              /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(_start)                                   /* IP */
    SHORT(0xFFF0)                                   /* CS: the PSP's segment */
    SHORT(0x1C)                                     /* relocation table offset */
    SHORT(0)                                        /* overlay */
    /* The program's mark (textmode/book_layout.h): "SB", its version, then its flags, given
     * to the linker as __program_flags (bit 0: bright backgrounds). */
    BYTE(0x53)
    BYTE(0x42)
    BYTE(1)
    BYTE(__program_flags)
  }

  .image 0x100 : AT(HEADER_BYTES)
  {
    *(.startup)
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  __image_end = .;
  __image_bytes = __image_end - 0x100;
  __file_bytes = HEADER_BYTES + __image_bytes;

  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  . = ALIGN(16) + STACK_BYTES;
  __stack_top = .;
  __program_end = ALIGN(16);
  __heap_paragraph = __program_end / 16;
  __min_paragraphs = (__program_end - 0x100) / 16 - (__image_bytes + 15) / 16;

  /* Tables of dynamic linking have no place here: they must come out empty. */
  .unexpected : { *(.got .got.plt .igot.plt .iplt .plt .init_array .fini_array .ctors .dtors) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.rel.*) *(.rel) }
}

ASSERT(__program_end <= 0xFFF0, "code, data and stack do not fit in one segment")
ASSERT(SIZEOF(.unexpected) == 0, "the program needs tables that a DOS program cannot have")
ASSERT(__file_bytes <= 12000, "the viewer's executable is larger than 12000 bytes")
