/* One .COM file: code, data, .bss and the stack in one 64 KiB segment that
   starts at offset 0x100, after the PSP. Only code and data are in the file. */
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs before dos_start: a constructor would be left out. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    .stack (NOLOAD) : {
        . += 0x1000; /* the stack: 4 KiB */
        . = ALIGN(4);
        __stack_top = .;
    }
    __stack_paragraphs = (__stack_top + 15) / 16;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

ASSERT(__stack_top <= 0xFFFE, "the program, its buffers and its stack do not fit in one segment")
ASSERT(SIZEOF(.init_array) == 0, "a global needs a constructor, which nothing would run")
